// The window's life: construction, the start and stop of the device link, and
// the routing of the link's reports.
#include "main_form.h"

#include "device_monitor.h"
#include "track_form.h"
#include "zarvik/link/window_messages.h"
#include "zarvik/protocol/wire.h"

TmainForm* mainForm = nullptr;

TmainForm::TmainForm(vcl::TComponent* Owner) : vcl::TForm(Owner) {
  LoadFormDescription();
  FDeviceMonitor.ClearDeviceTable();
}

// FormClose has ended the link; the class library frees the components.
TmainForm::~TmainForm() = default;

void TmainForm::FormShow(vcl::TObject* /*Sender*/) {
  FLinkHost = zarvik::TLinkHost::Start(LinkConfig, *this);
  FExchangeThread = &FLinkHost->Link();
  vcl::PostMessageA(Handle(), zarvik::WM_NAME_UNFINISHED_FLASHES, 0, 0);
}

// Every flash ends before the link, so that an engine timer due later cannot
// send on the ended link and record a failed send.
void TmainForm::FormClose(vcl::TObject* /*Sender*/, vcl::TCloseAction& /*Action*/) {
  if (FTrackForm != nullptr) {
    FTrackForm->Close();
  }
  AbandonFlash();
  FExchangeThread = nullptr;
  FLinkHost.reset();
}

void TmainForm::Dispatch(void* Message) {
  auto& message = *static_cast<vcl::TMessage*>(Message);
  switch (message.Msg) {
    case zarvik::WM_DEVICE_REPORT:
      handleMessage(message);
      break;
    case zarvik::WM_GPS_CALIB:
      gpsCalib(message);
      break;
    case zarvik::WM_WAIT_FOR_TRANSFER:
      sbWriteMemClick(nullptr);
      break;
    case zarvik::WM_NAME_UNFINISHED_FLASHES:
      NameFlashesLeftUnfinished();
      break;
    default:
      vcl::TForm::Dispatch(Message);
      break;
  }
}

// At once, as the window's messages: a device frame's report comes while the
// worker waits for it to be handled.
void TmainForm::DeviceReported(const zarvik::TDeviceReport& report) {
  vcl::TMessage message{zarvik::WM_DEVICE_REPORT,
                        zarvik::MakeReportWParam(report.Kind, report.Value),
                        static_cast<std::intptr_t>(report.Sender.Address.NetworkOrder())};
  Dispatch(&message);
  if (OnLinkReport) {
    OnLinkReport(report);
  }
}

void TmainForm::FormKeyDown(vcl::TObject* /*Sender*/, unsigned short& Key, vcl::TShiftState Shift) {
  if (Key == 'T' && Shift.Contains(vcl::ssCtrl) && !Shift.Contains(vcl::ssAlt)) {
    Key = 0;
    ShowTrackForm();
  }
}

// Owned by the application, which frees it before this window.
void TmainForm::ShowTrackForm() {
  if (FTrackForm == nullptr) {
    FTrackForm = new TTrackForm(vcl::Application, *this);
  }
  FTrackForm->Show();
}

// Any sender's numbers are shown, as the window always did.
void TmainForm::GpsNumbersReported(std::int32_t first, std::int32_t second, std::uint32_t sender) {
  (void)sender;
  vcl::TMessage message{zarvik::WM_GPS_CALIB, static_cast<std::uint32_t>(first), second};
  Dispatch(&message);
}

// The main window leaves scoreboard texts to the debug log; the track window
// takes their names here.
void TmainForm::ScoreboardTextReported(std::uint32_t sender, std::string_view text) {
  if (OnScoreboardText) {
    OnScoreboardText(sender, text);
  }
}

void TmainForm::handleMessage(vcl::TMessage& Message) {
  const std::uint16_t value = zarvik::ReportValue(Message.WParam);
  const auto address = static_cast<std::uint32_t>(Message.LParam);
  switch (zarvik::ReportKind(Message.WParam)) {
    case zarvik::REPORT_STATE:
      HandleStateReport(value, address);
      break;
    case zarvik::REPORT_ERASED:
      HandleErasedReport(address);
      break;
    case zarvik::REPORT_BLOCK_RESULT:
      HandleBlockResultReport(value, address);
      break;
    default:
      break;
  }
}
