// The track window's rollout: the checked devices on the engine's batch, with
// the main window's link, the flash history and each device's outcome.
#include <algorithm>
#include <initializer_list>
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
#include "zarvik/update/boot.h"
#include "zarvik/update/next_step.h"

namespace update = zarvik::update;

namespace {

// A scoreboard is woken by its own name, as zarvik-fw does, so the others
// stay at work; an unnamed one only by the text that wakes every scoreboard,
// and the batch restarts those that were no target at its end.
update::TUpdateTarget TargetOf(zarvik::TIpv4Address address, zarvik::TDeviceKind kind,
                               const std::string* scoreboardName) {
  update::TUpdateTarget target;
  target.Scoreboard = kind == zarvik::TDeviceKind::Scoreboard;
  target.Destination = {address, zarvik::DevicePort(kind)};
  // The list knows each device's kind, and so the port its address reaches.
  target.Name = zarvik::TargetName(target.Destination, zarvik::DevicePort(kind));
  if (target.Scoreboard) {
    target.ScoreboardBootText =
        zarvik::ScoreboardBootDatagram(scoreboardName ? *scoreboardName : std::string(),
                                       zarvik::DefaultBootSettings().ScoreboardToken)
            .value_or(std::string());
  }
  return target;
}

vcl::String RunStateOf(const update::TDeviceUpdate& device) {
  switch (device.Step()) {
    case update::TUpdateStep::Queued:
      return u"ждёт";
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
    case update::TUpdateStep::Flashed:
    case update::TUpdateStep::Written:
      return u"записано";
    case update::TUpdateStep::Failed:
      return u"ошибка: " + vcl::FromUtf8(device.Reason());
    case update::TUpdateStep::Interrupted:
      return device.Started() ? u"прервано" : u"не начато";
  }
  return u"";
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
  update::TUpdateSettings settings;
  settings.EnterBoot = update::EnterBootFrame();
  settings.ConsoleBootText = update::ConsoleBootText();
  // As zarvik-fw's defaults.
  settings.BlockTimeoutMicroseconds = settings.StepTimeoutMicroseconds;
  settings.LinkTimeoutMicroseconds = settings.StepTimeoutMicroseconds;
  settings.ImageBuffer = FImage.ImageBuffer();
  settings.ImageSize = FImage.ImageSize();
  settings.Parallel = std::stoi(vcl::ToUtf8(cbParallel->Text()));
  settings.OneOfEachKindFirst = cbOneOfEachKindFirst->Checked();
  settings.MaxFailures = cbStopAfterFailure->Checked() ? 1 : 0;
  std::vector<update::TUpdateTarget> targets;
  for (const zarvik::TIpv4Address address : chosen) {
    targets.push_back(TargetOf(address, FDevices[address].Kind, ScoreboardName(address)));
  }
  FRun = std::make_unique<TRun>(*this, settings, targets);
  SetRunning(true);
  mSummary->SetText(u"");
  FRun->Batch.Start();
  FRun->CheckEnd();
  ShowRunProgress();
}

void TTrackForm::PassToRun(const zarvik::TDeviceReport& report) {
  if (FRun->Ended) {
    return;
  }
  zarvik::TDeviceReport arrived = report;
  if (arrived.Arrival == 0) {
    arrived.Arrival = FRun->Port.Arrival();
  }
  FRun->Batch.Report(arrived);
  FRun->CheckEnd();
}

// Nothing more is sent; the devices the batch may have left in update mode
// are named at the end.
void TTrackForm::btCancelClick(vcl::TObject* /*Sender*/) {
  if (FRun && !FRun->Ended) {
    FRun->Batch.Interrupt();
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
  int finished = 0;
  const auto& devices = FRun->Batch.Devices();
  for (const auto& device : devices) {
    finished += device->Finished() ? 1 : 0;
    FDevices[zarvik::TIpv4Address(device->Target().Destination.Address)].RunState =
        RunStateOf(*device);
  }
  pbTotal->SetRange(0, static_cast<int>(devices.size()));
  pbTotal->SetPosition(finished);
  lTotal->SetCaption(vcl::IntToStr(finished) + u" / " +
                     vcl::IntToStr(static_cast<int>(devices.size())));
  ShowDevices();
}

void TTrackForm::FinishRun() {
  if (!FRun) {
    return;
  }
  std::string summary;
  std::vector<std::string> left;
  for (const auto& device : FRun->Batch.Devices()) {
    summary += device->Target().Name + "  " + vcl::ToUtf8(RunStateOf(*device)) + ", " +
               std::to_string(device->BytesDone()) + " байт";
    if (const std::optional<std::string> next =
            update::NextStep(*device, {update::HostShell(), vcl::ToUtf8(openDialog->FileName)})) {
      summary += "; " + *next;
      left.push_back(device->Target().Name);
    }
    summary += "\r\n";
  }
  for (const update::TOtherScoreboard& other : FRun->Batch.OtherScoreboards()) {
    summary += zarvik::TargetName(other.Scoreboard) +
               (other.Back ? "  табло перезапущено" : "  табло не вернулось в рабочий режим") +
               "\r\n";
    if (!other.Back) {
      left.push_back(zarvik::TargetName(other.Scoreboard));
    }
  }
  std::string leftText;
  for (const std::string& name : left) {
    leftText += (leftText.empty() ? "" : ", ") + name;
  }
  summary += left.empty() ? "Ни одно устройство не оставлено в режиме обновления."
                          : "В режиме обновления могут остаться: " + leftText + ".";
  mSummary->SetText(vcl::FromUtf8(summary));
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
