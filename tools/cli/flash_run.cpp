#include "flash_run.h"

#include <algorithm>

#include "console.h"
#include "exit_codes.h"
#include "output.h"
#include "vcl/clock.h"
#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"

namespace zarvik::cli {
namespace {

// Longest sleep of the loop: how late Ctrl+C is told and the run ended (the
// devices send nothing more from the moment it comes). Timers and reports
// wake it earlier.
constexpr int kLoopBoundMilliseconds = 100;
// A scoreboard still in update mode this long after its restart is sent it again.
constexpr std::int64_t kResetRepeatMilliseconds = 3000;

std::int64_t Now() {
  return vcl::Clock().Milliseconds();
}

std::string ScoreboardResetTarget(std::uint32_t address) {
  return FormatEndpoint(TEndpoint{address, kSecondDevicePort});
}

}  // namespace

TFlashRun::TFlashRun(TLinkSession& session, const std::vector<TDeviceTarget>& targets,
                     const TDeviceFlashSettings& settings, int parallel, TFlashReporter& reporter)
    : FSession(session), FSettings(settings), FParallel(parallel), FReporter(reporter) {
  std::vector<const TDeviceFlash*> lines;
  for (const TDeviceTarget& target : targets) {
    FDevices.push_back(std::make_unique<TDeviceFlash>(target, FSettings, FReporter));
    lines.push_back(FDevices.back().get());
  }
  FReporter.SetDevices(std::move(lines));
}

TFlashRun::~TFlashRun() {
  FSession.OnState = nullptr;
  FSession.OnErased = nullptr;
  FSession.OnBlockResult = nullptr;
}

int TFlashRun::Run() {
  Route();
  for (;;) {
    FSession.HandleMessages();
    HandOverPauses();
    if (Interrupted()) {
      Interrupt();
      break;
    }
    StartDevices();
    if (TargetsFinished()) {
      RestartOtherScoreboards();
      if (OthersSettled()) {
        break;
      }
    }
    FReporter.Refresh();
    FSession.AwaitMessages(kLoopBoundMilliseconds);
  }
  FReporter.Finish();
  return Summarize();
}

void TFlashRun::Route() {
  FSession.OnState = [this](std::uint32_t address, std::uint16_t stateWord) {
    StateReported(address, stateWord);
  };
  FSession.OnErased = [this](std::uint32_t address, std::uint16_t) {
    if (TDeviceFlash* device = DeviceAt(address)) {
      device->EraseAcknowledged();
    }
  };
  FSession.OnBlockResult = [this](std::uint32_t address, std::uint16_t value) {
    if (TDeviceFlash* device = DeviceAt(address)) {
      device->BlockResult(value);
    }
  };
}

TDeviceFlash* TFlashRun::DeviceAt(std::uint32_t address) {
  for (const auto& device : FDevices) {
    if (device->Target().Destination.Address == address) {
      return device.get();
    }
  }
  return nullptr;
}

void TFlashRun::StateReported(std::uint32_t address, std::uint16_t stateWord) {
  if (TDeviceFlash* device = DeviceAt(address)) {
    device->StateReported(stateWord, FSession.HeardOnAuxiliaryPort(address));
    return;
  }
  if (!FSession.HeardOnAuxiliaryPort(address)) {
    return;
  }
  TOtherScoreboard& other = FOthers[address];
  const bool updateMode = ClassifyStateWord(stateWord) == TStateClass::UpdateMode;
  if (!FUnnamedBootAt) {
    other.InUpdateModeBefore = updateMode;
  } else if (updateMode && !other.InUpdateModeBefore) {
    other.Entered = true;
  }
  if (!other.ResetSentAt) {
    return;
  }
  if (!updateMode) {
    other.Back = true;
  } else if (Now() - *other.ResetSentAt >= kResetRepeatMilliseconds) {
    ResetOtherScoreboard(address, other);
  }
}

void TFlashRun::ResetOtherScoreboard(std::uint32_t address, TOtherScoreboard& other) {
  other.ResetSentAt = Now();
  if (FSettings.Stopped()) {
    return;
  }
  const CommandFrame frame = MakeCommandFrame(CMD_RESET);
  FSession.Link().SendDataTo(TEndpoint{address, kSecondDevicePort}, frame.data(),
                             static_cast<std::int32_t>(frame.size()));
}

// In the order given; a scoreboard waits while another one asks for its
// update mode, the devices behind it do not.
void TFlashRun::StartDevices() {
  const auto active = std::count_if(FDevices.begin(), FDevices.end(),
                                    [](const auto& device) { return IsActive(device->Step()); });
  bool scoreboardAsking = std::any_of(FDevices.begin(), FDevices.end(), [](const auto& device) {
    return device->Target().Scoreboard && device->Step() == TFlashStep::UpdateMode;
  });
  auto free = FParallel - active;
  for (const auto& device : FDevices) {
    if (free <= 0) {
      return;
    }
    if (device->Step() != TFlashStep::Queued || (device->Target().Scoreboard && scoreboardAsking)) {
      continue;
    }
    if (device->Target().UnnamedScoreboard && !FUnnamedBootAt) {
      FUnnamedBootAt = Now();
    }
    device->Start();
    scoreboardAsking = scoreboardAsking || device->Target().Scoreboard;
    --free;
  }
}

// An answer that came during a pause may still wait as the link's
// synchronised delivery; running it posts the report behind it, so two more
// passes hand it over while the transfer still ignores it.
void TFlashRun::HandOverPauses() {
  std::vector<TDeviceFlash*> paused;
  for (const auto& device : FDevices) {
    if (device->PauseOver()) {
      paused.push_back(device.get());
    }
  }
  if (paused.empty()) {
    return;
  }
  FSession.HandleMessages();
  FSession.HandleMessages();
  for (TDeviceFlash* device : paused) {
    device->EndPause();
  }
}

bool TFlashRun::TargetsFinished() const {
  return std::all_of(FDevices.begin(), FDevices.end(),
                     [](const auto& device) { return device->Finished(); });
}

void TFlashRun::RestartOtherScoreboards() {
  if (FRestartDeadline) {
    return;
  }
  FRestartDeadline = Now() + FSettings.StepTimeoutMilliseconds;
  for (auto& [address, other] : FOthers) {
    if (!other.Entered) {
      continue;
    }
    FReporter.Note(ScoreboardResetTarget(address), "scoreboard_restart",
                   "a scoreboard outside the targets entered update mode on the unnamed boot "
                   "text; restarting it");
    ResetOtherScoreboard(address, other);
  }
}

bool TFlashRun::OthersSettled() {
  const bool allBack = std::all_of(FOthers.begin(), FOthers.end(), [](const auto& entry) {
    return !entry.second.Entered || entry.second.Back;
  });
  return allBack || Now() >= *FRestartDeadline;
}

void TFlashRun::Interrupt() {
  FInterrupted = true;
  for (const auto& device : FDevices) {
    device->Interrupt();
  }
}

int TFlashRun::Summarize() {
  std::vector<TSummaryRow> rows;
  int status = kExitSuccess;
  for (const auto& device : FDevices) {
    TSummaryRow row;
    row.Device = device->Target().Name;
    row.Kind = device->Target().Scoreboard ? "scoreboard" : "decoder";
    row.Bytes = device->BytesDone();
    row.Milliseconds = device->ElapsedMilliseconds();
    row.Reason = device->Reason();
    row.ExitCode = device->ExitCode();
    row.LeftInUpdateMode = device->LeftInUpdateMode();
    switch (device->Step()) {
      case TFlashStep::Flashed:
        row.Outcome = "flashed";
        break;
      case TFlashStep::Failed:
        row.Outcome = "failed";
        break;
      default:
        row.Outcome = row.Milliseconds > 0 ? "interrupted" : "not started";
        row.Milliseconds = row.Milliseconds > 0 ? row.Milliseconds : -1;
        break;
    }
    if (status == kExitSuccess && row.ExitCode != kExitSuccess) {
      status = row.ExitCode;
    }
    rows.push_back(std::move(row));
  }
  for (const auto& [address, other] : FOthers) {
    if (!other.Entered) {
      continue;
    }
    TSummaryRow row;
    row.Device = ScoreboardResetTarget(address);
    row.Kind = "scoreboard";
    row.Outcome = other.Back ? "restarted" : "not restarted";
    row.LeftInUpdateMode = !other.Back;
    row.Reason = other.Back ? "entered update mode on the unnamed boot text"
                 : other.ResetSentAt
                     ? "entered update mode on the unnamed boot text; did not come back"
                     : "entered update mode on the unnamed boot text";
    if (!other.Back && other.ResetSentAt) {
      row.ExitCode = kExitLinkTimeout;
    }
    if (status == kExitSuccess && row.ExitCode != kExitSuccess) {
      status = row.ExitCode;
    }
    rows.push_back(std::move(row));
  }
  if (FInterrupted) {
    status = kExitInterrupted;
  }
  FReporter.Summary(rows, status);
  SayWhatIsLeft(FInterrupted);
  return status;
}

// A failed device told its way out of update mode in its failure line.
void TFlashRun::SayWhatIsLeft(bool interrupted) const {
  std::vector<std::string> left;
  for (const auto& device : FDevices) {
    if (device->LeftInUpdateMode() && device->Step() != TFlashStep::Failed) {
      left.push_back(device->Target().Name + ": " + UpdateModeHint(device->Target().ResetTarget));
    }
  }
  for (const auto& [address, other] : FOthers) {
    if (other.Entered && !other.Back) {
      const std::string target = ScoreboardResetTarget(address);
      left.push_back(target + ": entered update mode on the unnamed boot text; " +
                     UpdateModeHint(target));
    }
  }
  if (interrupted) {
    ReportError(left.empty() ? "interrupted; nothing more was sent, no device was left in "
                               "update mode"
                             : "interrupted; nothing more was sent");
  }
  for (const std::string& line : left) {
    ReportError(line);
  }
}

}  // namespace zarvik::cli
