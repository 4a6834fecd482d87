// The track window's form, its list of devices heard and their choice.
#include "track_form.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "device_monitor.h"
#include "main_form.h"
#include "track_run.h"
#include "zarvik/link/window_messages.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/history.h"
#include "zarvik/update/sha256.h"

namespace update = zarvik::update;

namespace {

// The position in this list is also the combo box's item index, so an entry added or removed
// before 8 must move kDefaultParallelIndex as well.
constexpr int kParallelChoices[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
constexpr int kDefaultParallelIndex = 3;  // 8, as zarvik-fw

vcl::String KindText(zarvik::TDeviceKind kind) {
  return vcl::FromUtf8(zarvik::FactsOf(kind).Words);
}

// The status bar's words without their "Состояние декодера: " lead.
vcl::String StateWords(std::uint16_t stateWord) {
  const vcl::String text = StateText(stateWord);
  // With the lead "Состояние декодера: " the colon is at index 18, so the text from index 20 is
  // kept. A text without ": " is returned whole.
  const std::size_t colon = text.find(u": ");
  return colon == vcl::String::npos ? text : text.substr(colon + 2);
}

bool TakesImage(zarvik::TDeviceKind kind) {
  return zarvik::FactsOf(kind).TakesImage;
}

}  // namespace

// The controls come first, since MakeControls ends by drawing the list. The two hooks hold a bare
// pointer to this form, which is why the destructor has to clear them. ReadHistory draws nothing
// itself: the last flashes appear with the next ShowDevices.
TTrackForm::TTrackForm(vcl::TComponent* Owner, TmainForm& main) : vcl::TForm(Owner), FMain(main) {
  MakeControls();
  FMain.OnLinkReport = [this](const zarvik::TDeviceReport& report) { LinkReported(report); };
  FMain.OnScoreboardText = [this](std::uint32_t address, std::string_view text) {
    ScoreboardTextHeard(address, text);
  };
  ReadHistory();
}

TTrackForm::~TTrackForm() {
  // The main window tests each hook before calling it, so a null one simply stops the reports. The
  // application frees this form before the main window, so FMain still exists here.
  FMain.OnLinkReport = nullptr;
  FMain.OnScoreboardText = nullptr;
  if (FRun) {
    SetRunning(false);
  }
}

void TTrackForm::MakeControls() {
  SetCaption(u"Вся трасса");
  SetClientSize(780, 560);
  lImageCaption = new vcl::TLabel(this, this);
  lImageCaption->SetBounds(8, 12, 60, 16);
  lImageCaption->SetCaption(u"Прошивка:");
  btSelectFile = new vcl::TButton(this, this);
  btSelectFile->SetBounds(72, 6, 120, 26);
  btSelectFile->SetCaption(u"Выбрать файл…");
  btSelectFile->SetTabOrder(0);
  lImage = new vcl::TLabel(this, this);
  lImage->SetBounds(200, 12, 572, 16);
  lImage->SetCaption(u"файл не выбран");
  openDialog = new vcl::TOpenDialog(this);
  openDialog->Filter = u"Файл прошивки|*.bin";

  lvDevices = new vcl::TListView(this, this);
  lvDevices->SetBounds(8, 40, 764, 260);
  lvDevices->SetTabOrder(1);
  // RowOf fills Texts in this same order, so a column added or moved here must change there too.
  // The widths add up to 750 of the list's 764.
  const std::pair<const char16_t*, int> columns[] = {
      {u"Адрес", 110},
      {u"Тип", 90},
      {u"Состояние", 130},
      {u"Табло", 70},
      {u"Последняя запись", 200},
      {u"Ход записи", 150},
  };
  for (const auto& [caption, width] : columns) {
    lvDevices->AddColumn(caption, width);
  }

  cbAllDecoders = new vcl::TCheckBox(this, this);
  cbAllDecoders->SetBounds(8, 306, 140, 20);
  cbAllDecoders->SetCaption(u"Все декодеры");
  cbAllDecoders->SetTabOrder(2);
  cbAllScoreboards = new vcl::TCheckBox(this, this);
  cbAllScoreboards->SetBounds(156, 306, 140, 20);
  cbAllScoreboards->SetCaption(u"Все табло");
  cbAllScoreboards->SetTabOrder(3);
  cbOneOfEachKindFirst = new vcl::TCheckBox(this, this);
  cbOneOfEachKindFirst->SetBounds(8, 330, 380, 20);
  cbOneOfEachKindFirst->SetCaption(u"Сначала по одному устройству каждого типа");
  cbOneOfEachKindFirst->SetTabOrder(4);
  cbStopAfterFailure = new vcl::TCheckBox(this, this);
  cbStopAfterFailure->SetBounds(8, 354, 380, 20);
  cbStopAfterFailure->SetCaption(u"Не начинать новых после первой ошибки");
  cbStopAfterFailure->SetTabOrder(5);
  lParallel = new vcl::TLabel(this, this);
  lParallel->SetBounds(400, 332, 110, 16);
  lParallel->SetCaption(u"Одновременно:");
  cbParallel = new vcl::TComboBox(this, this);
  cbParallel->SetBounds(512, 328, 70, 24);
  cbParallel->SetTabOrder(6);
  for (int parallel : kParallelChoices) {
    cbParallel->AddItem(vcl::IntToStr(parallel));
  }
  cbParallel->SetItemIndex(kDefaultParallelIndex);

  // The button gets no caption here: ShowDevices writes it with the number of chosen devices.
  btStart = new vcl::TButton(this, this);
  btStart->SetBounds(8, 382, 220, 28);
  btStart->SetTabOrder(7);
  btCancel = new vcl::TButton(this, this);
  btCancel->SetBounds(236, 382, 100, 28);
  btCancel->SetCaption(u"Отмена");
  btCancel->SetEnabled(false);
  btCancel->SetTabOrder(8);
  pbTotal = new vcl::TProgressBar(this, this);
  pbTotal->SetBounds(344, 386, 340, 20);
  lTotal = new vcl::TLabel(this, this);
  lTotal->SetBounds(692, 388, 80, 16);
  mSummary = new vcl::TMemo(this, this);
  mSummary->SetBounds(8, 418, 764, 134);
  mSummary->SetTabOrder(9);

  refreshTimer = new vcl::TTimer(this);
  // LinkReported and ScoreboardTextHeard only store what they hear, and this tick draws it. A
  // burst of reports therefore does not redraw the list for each one, and a silent device turns
  // grey without any event of its own.
  refreshTimer->SetInterval(500);

  btSelectFile->OnClick = [this](vcl::TObject* sender) { btSelectFileClick(sender); };
  lvDevices->OnCheck = [this](vcl::TObject* sender, int index) { lvDevicesCheck(sender, index); };
  cbAllDecoders->OnClick = [this](vcl::TObject* sender) { cbAllClick(sender); };
  cbAllScoreboards->OnClick = [this](vcl::TObject* sender) { cbAllClick(sender); };
  btStart->OnClick = [this](vcl::TObject* sender) { btStartClick(sender); };
  btCancel->OnClick = [this](vcl::TObject* sender) { btCancelClick(sender); };
  refreshTimer->OnTimer = [this](vcl::TObject* sender) { refreshTimerTimer(sender); };
  OnClose = [this](vcl::TObject* sender, vcl::TCloseAction& action) { FormClose(sender, action); };
  // Comes last because it writes to the list and the start button. With no device heard yet, the
  // caption counts 0 and the button is disabled.
  ShowDevices();
}

void TTrackForm::Dispatch(void* Message) {
  auto& message = *static_cast<vcl::TMessage*>(Message);
  if (message.Msg == zarvik::WM_TRACK_RUN_ENDED) {
    FinishRun();
    return;
  }
  vcl::TForm::Dispatch(Message);
}

void TTrackForm::btSelectFileClick(vcl::TObject* /*Sender*/) {
  // The old image goes before the dialog opens, so a cancelled choice leaves no file selected.
  // ShowDevices runs on both ways out, because the start button depends on the image size.
  FImage.Discard();
  lImage->SetCaption(u"файл не выбран");
  if (!openDialog->Execute()) {
    ShowDevices();
    return;
  }
  const vcl::String message = update::ImageLoadMessage(FImage.LoadFile(openDialog->FileName));
  if (!message.empty()) {
    vcl::MessageBoxA(Handle(), message, u"Ошибка", vcl::mbOk | vcl::mbIconError);
  } else if (FImage.ImageSize() > 0) {
    // Only the first ImageSize() bytes of the buffer are hashed. The caption shows 12 of the
    // digest's 64 hex digits, enough to compare two files by eye.
    const auto size = static_cast<std::size_t>(FImage.ImageSize());
    lImage->SetCaption(
        vcl::ExtractFileName(openDialog->FileName) + u", " + vcl::IntToStr(FImage.ImageSize()) +
        u" байт, SHA-256 " +
        vcl::FromUtf8(update::Sha256Hex(FImage.ImageBuffer().first(size)).substr(0, 12)));
  }
  ShowDevices();
}

void TTrackForm::lvDevicesCheck(vcl::TObject* /*Sender*/, int Index) {
  auto device = FDevices.begin();
  std::advance(device, Index);
  // The tick is copied into FDevices because ShowDevices rebuilds the rows from there; one kept
  // only in the row would be lost at the next refresh.
  device->second.Checked = lvDevices->Row(Index).Checked;
  ShowDevices();
  // Tells when a click was answered, for the benchmark of a long list.
  vcl::WriteDebugLog("track: " + device->first.Text() +
                     (device->second.Checked ? " checked" : " unchecked"));
}

// Serves both boxes and tells them apart by Sender. It overwrites the single choices of that kind,
// in both directions, and leaves other kinds alone. Only devices already in FDevices are changed.
void TTrackForm::cbAllClick(vcl::TObject* Sender) {
  const bool decoders = Sender == cbAllDecoders;
  const zarvik::TDeviceKind kind =
      decoders ? zarvik::TDeviceKind::Decoder : zarvik::TDeviceKind::Scoreboard;
  const bool checked = (decoders ? cbAllDecoders : cbAllScoreboards)->Checked();
  for (auto& [address, device] : FDevices) {
    if (device.Kind == kind) {
      device.Checked = checked;
    }
  }
  ShowDevices();
}

void TTrackForm::refreshTimerTimer(vcl::TObject* /*Sender*/) {
  ShowDevices();
}

void TTrackForm::LinkReported(const zarvik::TDeviceReport& report) {
  // The run is given reports of every kind, so this must stay ahead of the filter below, which
  // lets only state reports through to the device list.
  if (FRun) {
    PassToRun(report);
  }
  if (report.Kind != zarvik::REPORT_STATE || report.Sender.Address == zarvik::TIpv4Address()) {
    return;
  }
  // The first state report of an address creates its entry; later ones update it in place.
  TTrackDevice& device = FDevices[report.Sender.Address];
  device.StateWord = report.Value;
  device.LastHeard = vcl::Clock().Milliseconds();
  // A device once heard at its kind's own port keeps that kind.
  if (zarvik::DevicePort(device.Kind) == zarvik::kMainPort) {
    // A kind that uses the main port is looked up again at each state report, so it can still
    // change.
    device.Kind = FMain.FLinkHost->KindOf(report.Sender.Address.NetworkOrder(), report.Value);
  }
}

// A scoreboard that answers unnamed has lost its name.
void TTrackForm::ScoreboardTextHeard(std::uint32_t address, std::string_view text) {
  if (std::optional<std::string> name = zarvik::ScoreboardNameOf(text)) {
    FScoreboardNames[zarvik::TIpv4Address(address)] = std::move(*name);
  } else {
    FScoreboardNames.erase(zarvik::TIpv4Address(address));
  }
}

// A name can be stored before any state report has listed its address, so both maps are searched.
// Null also means that the device's kind does not boot as a scoreboard. The pointer leads into
// FScoreboardNames and lasts only until that name is replaced or erased.
const std::string* TTrackForm::ScoreboardName(zarvik::TIpv4Address address) const {
  const auto found = FScoreboardNames.find(address);
  const auto device = FDevices.find(address);
  if (found == FScoreboardNames.end() || device == FDevices.end() ||
      !zarvik::FactsOf(device->second.Kind).BootsAsScoreboard) {
    return nullptr;
  }
  return &found->second;
}

void TTrackForm::ReadHistory() {
  std::string error;
  const std::optional<update::TFlashHistory> history =
      update::ReadFlashHistory(update::FlashHistoryPath(), error);
  // Cleared before the check, so a history that cannot be read leaves the column empty rather than
  // showing old records.
  FLastFlash.clear();
  if (!history) {
    return;
  }
  for (update::TFlashRecord& record : update::LatestPerDevice(history->Records)) {
    // std::move is only a cast, so record.Device is still whole when it is used as the key; the
    // record is emptied by the assignment after that.
    FLastFlash[record.Device] = std::move(record);
  }
}

vcl::TListRow TTrackForm::RowOf(zarvik::TIpv4Address address, const TTrackDevice& device) const {
  const std::string name = address.Text();
  std::string lastFlash;
  // A flash may be recorded under the bare address or under the target name with the port of the
  // device's kind. Both are looked up, and the bare address wins.
  const auto record = FLastFlash.find(name);
  const auto onItsPort =
      FLastFlash.find(zarvik::TargetName({address, zarvik::DevicePort(device.Kind)}));
  const auto found = record != FLastFlash.end() ? record : onItsPort;
  if (found != FLastFlash.end()) {
    std::string time = update::FormatUtcTime(found->second.UnixSeconds);
    // The eleventh and the last characters become spaces, so a text laid out as
    // YYYY-MM-DDThh:mm:ssZ reads "YYYY-MM-DD hh:mm:ss UTC" once the suffix is added.
    time[10] = ' ';
    time.back() = ' ';
    lastFlash = found->second.ImageName + ", " + time + "UTC, " + found->second.Outcome;
  }
  const std::string* scoreboardName = ScoreboardName(address);
  vcl::TListRow row;
  row.Checked = device.Checked;
  // LinkReported renews LastHeard on state reports only, so erase and block results do not keep a
  // row from turning grey. Grey is only for show: Chosen still counts a checked device that has
  // gone quiet.
  row.Greyed = vcl::Clock().Milliseconds() - device.LastHeard > kQuietMilliseconds;
  // The scoreboard's name is text received from the device, so it is escaped before it is shown.
  row.Texts = {vcl::FromUtf8(name),
               KindText(device.Kind),
               StateWords(device.StateWord),
               scoreboardName ? vcl::FromUtf8(zarvik::EscapeForTerminal(*scoreboardName)) : u"",
               vcl::FromUtf8(lastFlash),
               device.RunState};
  return row;
}

// A checked device whose kind takes no image is passed over but keeps its tick, so it counts again
// if its kind changes.
std::vector<zarvik::TIpv4Address> TTrackForm::Chosen() const {
  std::vector<zarvik::TIpv4Address> chosen;
  for (const auto& [address, device] : FDevices) {
    if (device.Checked && TakesImage(device.Kind)) {
      chosen.push_back(address);
    }
  }
  return chosen;
}

void TTrackForm::ShowDevices() {
  std::vector<vcl::TListRow> rows;
  for (const auto& [address, device] : FDevices) {
    // There is one row for each device, in the map's order. lvDevicesCheck finds the device by
    // counting entries up to the row's index, so sorting or leaving out rows here would break it.
    rows.push_back(RowOf(address, device));
  }
  lvDevices->SetRows(std::move(rows));
  // During a run the rows are still redrawn, with each device's RunState, but the start button is
  // left as it is.
  if (!FRun) {
    const std::size_t count = Chosen().size();
    btStart->SetCaption(u"Записать в " + vcl::IntToStr(static_cast<int>(count)) + u" устр.");
    // The main window's own transfer also blocks a start. Its end is not announced to this window;
    // the refresh timer's next call here enables the button again.
    btStart->SetEnabled(count > 0 && FImage.ImageSize() > 0 && !FMain.Transferring());
  }
}
