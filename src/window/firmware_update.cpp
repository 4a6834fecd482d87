// The firmware image and the update procedure's handlers of the main window:
// they pass the operator's commands and the device's reports to the update unit.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "main_form.h"
#include "vcl/forms.h"
#include "zarvik/link/window_messages.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/boot.h"
#include "zarvik/update/history.h"
#include "zarvik/update/image.h"
#include "zarvik/update/loop_port.h"
#include "zarvik/update/requests.h"
#include "zarvik/update/update_run.h"

namespace update = zarvik::update;

namespace {

void ShowError(TmainForm& form, const vcl::String& text) {
  vcl::MessageBoxA(form.Handle(), text, u"Ошибка", vcl::mbOk | vcl::mbIconError);
}

}  // namespace

// The update engine's update of the one device the erase went to, from its
// erase on: its transfer shown on the progress bar, keeping the device
// monitor's link time-out in step, and kept in the flash history.
struct TmainForm::TUpdateSession : update::TUpdateObserver {
  TUpdateSession(TmainForm& form, const zarvik::TEndpoint& destination)
      : Form(form),
        Port([&form] { return form.FExchangeThread; }, [] { return std::string(); }),
        Run(Port, *this, Settings(form), {Target(destination)}, ImageName(form),
            [&form](const std::string& warning) { form.Warn(warning); }) {
    Port.SetWakeHandler([this] { Run.Tick(); });
  }

  // Only a kind with a port of its own listens there (a scoreboard), so a
  // device that acknowledged the erase there answered as one.
  static update::TUpdateTarget Target(const zarvik::TEndpoint& destination) {
    update::TUpdateTarget target;
    target.Name = zarvik::TargetName(destination);
    target.Destination = destination;
    target.Kind = zarvik::KindAtOwnPort(destination.Port).value_or(zarvik::TDeviceKind::Decoder);
    return target;
  }

  static std::string ImageName(const TmainForm& form) {
    return vcl::ToUtf8(vcl::ExtractFileName(form.openDialog->FileName));
  }

  static update::TUpdateSettings Settings(const TmainForm& form) {
    update::TUpdateSettings settings;
    settings.ImageBuffer = form.FImage.ImageBuffer();
    settings.ImageSize = form.FImage.ImageSize();
    settings.AwaitWorkingMode = false;
    settings.BeginAtErase = true;
    return settings;
  }

  const update::TDeviceUpdate& Device() const { return *Run.Batch().Devices().front(); }
  bool Armed() const { return Device().Step() == update::TUpdateStep::Erase; }

  void Report(std::uint16_t kind, std::uint16_t value, std::uint32_t address) {
    Run.Report({kind, value, zarvik::TEndpoint{zarvik::TIpv4Address(address), zarvik::kMainPort},
                Port.Arrival()});
  }

  // The operator may choose the image until the erase is acknowledged.
  void Erased(std::uint32_t address) {
    if (Armed()) {
      Run.SetImage(ImageName(Form), Form.FImage.ImageBuffer(), Form.FImage.ImageSize());
    }
    Report(zarvik::REPORT_ERASED, 0, address);
  }

  // The acknowledged erase began the transfer, inside the link's synchronised
  // call: the controls are locked at once, and the wait comes after the call.
  // The queue's bound cannot drop the post: it takes the place of the call,
  // and the worker, the only other poster, waits for the call to end.
  void StepChanged(const update::TDeviceUpdate& device) override {
    if (device.Step() == update::TUpdateStep::Write) {
      Writing = true;
      Form.SetTransferControlsEnabled(false);
      vcl::PostMessageA(Form.Handle(), zarvik::WM_WAIT_FOR_TRANSFER, 0, 0);
    }
  }
  void ProgressChanged(const update::TDeviceUpdate& /*device*/, int position) override {
    Form.pbProgress->SetPosition(position);
  }
  void LinkAlive(const update::TDeviceUpdate& /*device*/) override {
    Form.timeoutTimer->SetEnabled(false);
    Form.timeoutTimer->SetEnabled(true);
    Form.FDeviceMonitor.LinkTimedOut = 0;
  }

  TmainForm& Form;
  // From the start of the transfer until the window has told its end.
  bool Writing = false;
  update::TLoopUpdatePort Port;
  update::TUpdateRun Run;
};

void TmainForm::sbSelectFileClick(vcl::TObject* Sender) {
  (void)Sender;
  FImage.Discard();
  if (!openDialog->Execute()) {
    return;
  }
  lFileName->SetCaption(vcl::ExtractFileName(openDialog->FileName));
  const vcl::String message = update::ImageLoadMessage(FImage.LoadFile(openDialog->FileName));
  if (!message.empty()) {
    ShowError(*this, message);
  }
}

void TmainForm::sSpeedButton1MouseMove(vcl::TObject* Sender, vcl::TShiftState Shift, int X, int Y) {
  (void)Sender;
  (void)X;
  (void)Y;
  ScoreboardMode = Shift.Contains(vcl::ssCtrl) ? 1 : 0;
  sSpeedButton1->SetCaption(ScoreboardMode != 0 ? u"Обновление\r\nтабло"
                                                : u"Запустить режим\r\nобновления ПО");
}

void TmainForm::sSpeedButton1Click(vcl::TObject* Sender) {
  (void)Sender;
  if (FExchangeThread == nullptr) {
    return;
  }
  if (ScoreboardMode == 0) {
    FExchangeThread->SetTarget(Edit2->Text());
    update::SendDecoderBootRequest(*FExchangeThread, update::EnterBootFrame(),
                                   update::ConsoleBootText());
    return;
  }
  // A name the device could not read back is refused rather than cut or mangled.
  const std::optional<std::string> text = update::ScoreboardBootText(Edit1->Text());
  if (!text) {
    ShowError(*this, u"Недопустимое имя табло");
    return;
  }
  FExchangeThread->SetTarget(Edit2->Text());
  update::SendScoreboardBootRequest(*FExchangeThread, *text);
}

void TmainForm::TUpdateSessionDeleter::operator()(TUpdateSession* session) const {
  delete session;
}

bool TmainForm::Transferring() const {
  return FUpdateSession != nullptr && FUpdateSession->Writing;
}

// The engine's erase step. Asked again for the same device, it is the same
// flash; an erase armed for another device is given up.
void TmainForm::sbEraseClick(vcl::TObject* Sender) {
  (void)Sender;
  if (FExchangeThread == nullptr || Transferring()) {
    return;
  }
  FExchangeThread->SetTarget(Edit2->Text());
  // Resolved once: with an empty target the default destination follows every
  // device frame, and the erase must go where the transfer will.
  const std::optional<zarvik::TEndpoint> destination = FExchangeThread->CurrentDestination();
  if (FUpdateSession != nullptr && destination && FUpdateSession->Armed() &&
      FUpdateSession->Device().Target().Destination == *destination) {
    FUpdateSession->Run.EraseAgain();
    return;
  }
  GiveUpArmedErase();
  if (destination) {
    FUpdateSession.reset(new TUpdateSession(*this, *destination));
    FUpdateSession->Run.Start();
  }
}

void TmainForm::SetUpdateCommandsEnabled(bool enabled) {
  if (!enabled && !Transferring()) {
    GiveUpArmedErase();
  }
  SetTransferControlsEnabled(enabled);
}

// Its device may be erased already, so its flash ends interrupted.
void TmainForm::GiveUpArmedErase() {
  if (FUpdateSession != nullptr) {
    FUpdateSession->Run.Interrupt();
    FUpdateSession.reset();
  }
}

void TmainForm::AbandonFlash() {
  if (FUpdateSession != nullptr) {
    FUpdateSession->Run.Abandon();
  }
}

// Waits in the loop while the engine's transfer runs on the messages and
// timer ticks that any loop dispatches, the platform's modal ones included.
void TmainForm::sbWriteMemClick(vcl::TObject* Sender) {
  (void)Sender;
  if (!Transferring()) {
    return;
  }
  TUpdateSession& session = *FUpdateSession;
  while (!session.Run.Finished()) {
    vcl::Application->ProcessMessages();
    if (FExchangeThread == nullptr) {
      session.Run.Abandon();
    } else if (!session.Run.Finished()) {
      vcl::Application->WaitForMessages(std::numeric_limits<int>::max());
    }
  }
  // The box comes while the controls are still locked, as the transfer's own.
  const std::optional<update::TShowMessage>& message = session.Device().Message();
  if (message) {
    vcl::MessageBoxA(Handle(), vcl::String(message->Text), vcl::String(message->Caption),
                     vcl::mbOk | message->Flags);
  }
  SetTransferControlsEnabled(true);
  FUpdateSession.reset();
}

// Only the device the erase went to counts, and only while its erase waits.
void TmainForm::HandleErasedReport(std::uint32_t address) {
  if (FUpdateSession != nullptr) {
    FUpdateSession->Erased(address);
  }
}

void TmainForm::HandleBlockResultReport(std::uint16_t value, std::uint32_t address) {
  if (FUpdateSession != nullptr) {
    FUpdateSession->Report(zarvik::REPORT_BLOCK_RESULT, value, address);
  }
}

bool TmainForm::PassStateReportToTransfer(std::uint16_t stateWord, std::uint32_t address) {
  if (!Transferring()) {
    return false;
  }
  FUpdateSession->Report(zarvik::REPORT_STATE, stateWord, address);
  return true;
}

// A history that cannot be kept is told once, in the debug log.
void TmainForm::Warn(const std::string& warning) {
  if (!FHistoryWarned) {
    FHistoryWarned = true;
    vcl::WriteDebugLog(warning);
  }
}

// Flashes that ended in the middle, by a closed window, a crash or another
// program, left devices that may hold part of an image.
void TmainForm::NameFlashesLeftUnfinished() {
  std::string error;
  const std::optional<update::TFlashHistory> history =
      update::ReadFlashHistory(update::FlashHistoryPath(), error);
  if (!history) {
    vcl::WriteDebugLog("the flash history cannot be read: " + error);
    return;
  }
  const std::vector<update::TFlashRecord> left = update::LeftMidFlash(history->Records);
  if (left.empty()) {
    return;
  }
  std::string devices;
  for (const update::TFlashRecord& record : left) {
    std::string time = update::FormatUtcTime(record.UnixSeconds);
    time[10] = ' ';
    time.back() = ' ';
    devices += "\r\n" + record.Device + " (" + record.ImageName + ", " + time + "UTC)";
  }
  vcl::MessageBoxA(Handle(),
                   u"Запись прошивки в эти устройства была прервана, в них может остаться "
                   u"часть образа. Запишите прошивку снова:" +
                       vcl::FromUtf8(devices),
                   u"Запись не завершена", vcl::mbOk | vcl::mbIconError);
}

// The controls that could change the image or the target, or arm another erase.
void TmainForm::SetTransferControlsEnabled(bool enabled) {
  const std::initializer_list<vcl::TControl*> controls{
      sbSelectFile, cbIpList, Edit2, sSpeedButton1, sbErase, sSpeedButton2, sSpeedButton3};
  for (vcl::TControl* control : controls) {
    control->SetEnabled(enabled);
  }
}
