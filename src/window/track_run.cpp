// The track window's rollout: the checked devices on the engine's batch, with
// the main window's link, the flash history and each device's outcome.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "main_form.h"
#include "track_form.h"
#include "track_run.h"
#include "zarvik/protocol/boot_settings.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/batch_settings.h"
#include "zarvik/update/next_step.h"
#include "zarvik/update/update_run.h"

namespace update = zarvik::update;

namespace {

// A scoreboard is woken by its own name, as zarvik-fw does, so the others
// stay at work; an unnamed one only by the text that wakes every scoreboard,
// and the batch restarts those that were no target at its end.
update::TUpdateTarget TargetOf(zarvik::TIpv4Address address, zarvik::TDeviceKind kind,
                               const std::string* scoreboardName) {
  update::TUpdateTarget target;
  target.Kind = kind;
  target.Destination = {address, zarvik::DevicePort(kind)};
  // The list knows each device's kind, and so the port its address reaches.
  target.Name = zarvik::TargetName(target.Destination, zarvik::DevicePort(kind));
  if (zarvik::FactsOf(kind).BootsAsScoreboard) {
    target.ScoreboardBootText =
        zarvik::ScoreboardBootDatagram(scoreboardName ? *scoreboardName : std::string(),
                                       zarvik::DefaultBootSettings().ScoreboardToken)
            .value_or(std::string());
  }
  return target;
}

vcl::String OutcomeText(update::TUpdateOutcome outcome, const std::string& reason) {
  switch (outcome) {
    case update::TUpdateOutcome::Flashed:
    case update::TUpdateOutcome::Written:
      return u"записано";
    case update::TUpdateOutcome::Failed:
      return u"ошибка: " + vcl::FromUtf8(reason);
    case update::TUpdateOutcome::Interrupted:
      return u"прервано";
    case update::TUpdateOutcome::NotStarted:
      return u"не начато";
    case update::TUpdateOutcome::Restarted:
      return u"табло перезапущено";
    case update::TUpdateOutcome::NotRestarted:
      return u"табло не вернулось в рабочий режим";
  }
  return u"";
}

vcl::String RunStateOf(const update::TDeviceUpdate& device) {
  if (device.Finished()) {
    return OutcomeText(update::OutcomeOf(device), update::ReasonWords(device));
  }
  switch (device.Step()) {
    case update::TUpdateStep::UpdateMode:
      return u"режим обновления";
    case update::TUpdateStep::Erase:
      return u"стирание";
    case update::TUpdateStep::Write: {
      const auto blocks = static_cast<int>((device.BytesTotal() + zarvik::kBlockDataSize - 1) /
                                           zarvik::kBlockDataSize);
      const auto done = static_cast<int>(device.BytesDone() / zarvik::kBlockDataSize);
      return u"блок " + vcl::IntToStr(std::min(done + 1, blocks)) + u" из " + vcl::IntToStr(blocks);
    }
    case update::TUpdateStep::Restart:
      return u"перезапуск";
    default:
      return u"ждёт";
  }
}

// A target's line tells its bytes and its next step; a scoreboard outside
// the targets only its outcome.
std::string SummaryLineOf(const update::TUpdateRow& row, const std::string& imagePath,
                          std::vector<std::string>& left) {
  const std::string reason =
      row.Update != nullptr ? update::ReasonWords(*row.Update) : std::string();
  std::string line = row.Device + "  " + vcl::ToUtf8(OutcomeText(row.Outcome, reason));
  if (row.Update == nullptr) {
    if (row.LeftInUpdateMode) {
      left.push_back(row.Device);
    }
    return line + "\r\n";
  }
  line += ", " + std::to_string(row.Bytes) + " байт";
  if (const std::optional<std::string> next =
          update::NextStep(*row.Update, {update::HostShell(), imagePath})) {
    line += "; " + *next;
    left.push_back(row.Device);
  }
  return line + "\r\n";
}

}  // namespace

void TTrackForm::btStartClick(vcl::TObject* /*Sender*/) {
  const std::vector<zarvik::TIpv4Address> chosen = Chosen();
  if (FRun || chosen.empty() || FImage.ImageSize() <= 0 || FMain.Transferring()) {
    return;
  }
  const vcl::String question = u"Записать " + vcl::ExtractFileName(openDialog->FileName) + u" в " +
                               vcl::IntToStr(static_cast<int>(chosen.size())) + u" устройств(а)?";
  if (vcl::MessageBoxA(Handle(), question, u"Вся трасса", vcl::mbYesNo | vcl::mbIconQuestion) !=
      vcl::idYes) {
    return;
  }
  StartRun(chosen);
}

void TTrackForm::StartRun(const std::vector<zarvik::TIpv4Address>& chosen) {
  // As zarvik-fw's defaults.
  update::TUpdateSettings settings = update::BatchSettings(FImage);
  settings.Parallel = std::stoi(vcl::ToUtf8(cbParallel->Text()));
  settings.OneOfEachKindFirst = cbOneOfEachKindFirst->Checked();
  settings.MaxFailures = cbStopAfterFailure->Checked() ? 1 : 0;
  std::vector<update::TUpdateTarget> targets;
  for (const zarvik::TIpv4Address address : chosen) {
    targets.push_back(TargetOf(address, FDevices[address].Kind, ScoreboardName(address)));
  }
  vcl::WriteDebugLog("track: flashing " + std::to_string(targets.size()) + " devices, " +
                     std::to_string(settings.Parallel) + " at once");
  FRun = std::make_unique<TRun>(*this, settings, targets);
  SetRunning(true);
  mSummary->SetText(u"");
  // Each update waits for its device's first answer before it asks anything.
  FMain.FExchangeThread->SendProbes();
  FRun->Run.Start();
  FRun->CheckEnd();
  ShowRunProgress();
}

void TTrackForm::PassToRun(const zarvik::TDeviceReport& report) {
  if (FRun->Ended) {
    return;
  }
  FRun->Run.Report(FRun->Port.Arrived(report));
  FRun->CheckEnd();
}

// Nothing more is sent; the devices the batch may have left in update mode
// are named at the end.
void TTrackForm::btCancelClick(vcl::TObject* /*Sender*/) {
  if (FRun && !FRun->Ended) {
    FRun->Run.Interrupt();
    FRun->CheckEnd();
  }
}

void TTrackForm::FormClose(vcl::TObject* Sender, vcl::TCloseAction& /*Action*/) {
  btCancelClick(Sender);
}

void TTrackForm::ShowRunProgress() {
  // The engine may tell of a step before the run is in place.
  if (!FRun) {
    return;
  }
  for (const auto& device : FRun->Run.Batch().Devices()) {
    FDevices[zarvik::TIpv4Address(device->Target().Destination.Address)].RunState =
        RunStateOf(*device);
  }
  ShowTotal();
  ShowDevices();
}

void TTrackForm::ShowDeviceProgress(const update::TDeviceUpdate& device, bool stepChanged) {
  if (!FRun) {
    return;
  }
  const zarvik::TIpv4Address address(device.Target().Destination.Address);
  const auto found = FDevices.find(address);
  // A device heard since the list was last written changes the rows' order.
  if (found == FDevices.end() || lvDevices->RowCount() != static_cast<int>(FDevices.size())) {
    ShowRunProgress();
    return;
  }
  found->second.RunState = RunStateOf(device);
  lvDevices->SetRow(static_cast<int>(std::distance(FDevices.begin(), found)),
                    RowOf(address, found->second));
  if (stepChanged) {
    ShowTotal();
  }
}

void TTrackForm::ShowTotal() {
  int finished = 0;
  const auto& devices = FRun->Run.Batch().Devices();
  for (const auto& device : devices) {
    finished += device->Finished() ? 1 : 0;
  }
  pbTotal->SetRange(0, static_cast<int>(devices.size()));
  pbTotal->SetPosition(finished);
  lTotal->SetCaption(vcl::IntToStr(finished) + u" / " +
                     vcl::IntToStr(static_cast<int>(devices.size())));
}

void TTrackForm::FinishRun() {
  if (!FRun) {
    return;
  }
  std::string summary;
  std::vector<std::string> left;
  for (const update::TUpdateRow& row : FRun->Run.Rows()) {
    summary += SummaryLineOf(row, vcl::ToUtf8(openDialog->FileName), left);
  }
  std::string leftText;
  for (const std::string& name : left) {
    leftText += (leftText.empty() ? "" : ", ") + name;
  }
  summary += left.empty() ? "Ни одно устройство не оставлено в режиме обновления."
                          : "В режиме обновления могут остаться: " + leftText + ".";
  mSummary->SetText(vcl::FromUtf8(summary));
  vcl::WriteDebugLog("track: the rollout ended");
  FRun.reset();
  SetRunning(false);
  ReadHistory();
  ShowDevices();
}

// While one window flashes, the other's update commands wait.
void TTrackForm::SetRunning(bool running) {
  FMain.SetUpdateCommandsEnabled(!running);
  btCancel->SetEnabled(running);
  btSelectFile->SetEnabled(!running);
  lvDevices->SetEnabled(!running);
  for (vcl::TControl* control : std::initializer_list<vcl::TControl*>{
           cbAllDecoders, cbAllScoreboards, cbOneOfEachKindFirst, cbStopAfterFailure, cbParallel}) {
    control->SetEnabled(!running);
  }
  btStart->SetEnabled(!running);
}
