#include "device_flash.h"

#include <algorithm>
#include <span>
#include <type_traits>
#include <variant>

#include "devices.h"
#include "exit_codes.h"
#include "vcl/clock.h"
#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"

namespace zarvik::cli {
namespace {

// The window's link time-out: this long without an answer or an update-mode
// report of the device ends a block's wait.
constexpr std::int64_t kLinkTimeoutMilliseconds = 3000;
// A request lost on the way is asked for again after this long.
constexpr std::int64_t kRepeatMilliseconds = 2000;
// A device still in update mode this long after the restart was sent did not
// get it; the restart is sent again.
constexpr std::int64_t kResetRepeatMilliseconds = 3000;
// The link probes every device as it starts; a probe that falls between
// CMD_ENTER_BOOT and the boot text spoils the request. The first request waits
// until the probes have settled and the device has been heard, or at most the
// longer time.
constexpr std::int64_t kProbesSettleMilliseconds = 100;
constexpr std::int64_t kFirstContactMilliseconds = 1000;
// How often an overdue block answer is looked after: resend clock, time-outs.
// The timer runs only while an answer is overdue.
constexpr int kOverdueCheckMilliseconds = 100;

std::int64_t Now() {
  return vcl::Clock().Milliseconds();
}

std::unique_ptr<vcl::TTimer> MakeTimer(std::function<void()> handler) {
  auto timer = std::make_unique<vcl::TTimer>(nullptr);
  timer->SetEnabled(false);
  timer->OnTimer = [handler = std::move(handler)](vcl::TObject*) { handler(); };
  return timer;
}

void Restart(vcl::TTimer& timer, std::int64_t milliseconds) {
  timer.SetEnabled(false);
  timer.SetInterval(static_cast<int>(std::max<std::int64_t>(1, milliseconds)));
  timer.SetEnabled(true);
}

template <class... TCases>
struct TOverloaded : TCases... {
  using TCases::operator()...;
};

}  // namespace

const char* StepName(TFlashStep step) {
  switch (step) {
    case TFlashStep::Queued:
      return "waiting";
    case TFlashStep::UpdateMode:
      return "entering update mode";
    case TFlashStep::Erase:
      return "erasing";
    case TFlashStep::Write:
      return "writing";
    case TFlashStep::Restart:
      return "restarting";
    case TFlashStep::Flashed:
      return "flashed";
    case TFlashStep::Failed:
      return "failed";
    case TFlashStep::Interrupted:
      return "interrupted";
  }
  return "";
}

bool IsActive(TFlashStep step) {
  return step == TFlashStep::UpdateMode || step == TFlashStep::Erase || step == TFlashStep::Write ||
         step == TFlashStep::Restart;
}

TDeviceFlash::TDeviceFlash(TDeviceTarget target, const TDeviceFlashSettings& settings,
                           TFlashObserver& observer)
    : FTarget(std::move(target)),
      FSettings(settings),
      FObserver(observer),
      FStepTimer(MakeTimer([this] { StepTimerFired(); })),
      FWaitTimer(MakeTimer([this] { WaitTimerFired(); })),
      FPauseTimer(MakeTimer([this] {
        FPauseTimer->SetEnabled(false);
        FPauseOver = true;
      })) {}

TDeviceFlash::~TDeviceFlash() = default;

std::size_t TDeviceFlash::BytesTotal() const {
  return static_cast<std::size_t>(FSettings.Image->ImageSize());
}

std::int64_t TDeviceFlash::ElapsedMilliseconds() const {
  if (FStep == TFlashStep::Queued) {
    return 0;
  }
  return (Finished() ? FFinishedAt : Now()) - FStartedAt;
}

bool TDeviceFlash::LeftInUpdateMode() const {
  if (!FAskedForUpdateMode || FBackInWorkingMode) {
    return false;
  }
  if (FSeenInUpdateMode) {
    // One that restarted on its own is no longer there.
    return ClassifyStateWord(*FLastStateWord) == TStateClass::UpdateMode;
  }
  // Interrupted while asking: the request may have reached the device.
  return FStep == TFlashStep::Interrupted;
}

void TDeviceFlash::Start() {
  FStartedAt = Now();
  StartStep(TFlashStep::UpdateMode);
}

void TDeviceFlash::SetStep(TFlashStep step) {
  FStep = step;
  FObserver.StepChanged(*this);
}

void TDeviceFlash::StartStep(TFlashStep step) {
  FStepDeadline = Now() + FSettings.StepTimeoutMilliseconds;
  SetStep(step);
  if (step == TFlashStep::Restart) {
    Restart(*FStepTimer, FSettings.StepTimeoutMilliseconds);
    return;
  }
  if (step == TFlashStep::UpdateMode) {
    FAwaitingFirstContact = true;
    Restart(*FStepTimer, kProbesSettleMilliseconds);
    return;
  }
  SendCurrentRequest();
}

void TDeviceFlash::SendCurrentRequest() {
  if (FStep == TFlashStep::UpdateMode) {
    SendBootRequest();
  } else if (FStep == TFlashStep::Erase) {
    SendCommand(CMD_ERASE);
  }
  Restart(*FStepTimer, std::min(kRepeatMilliseconds, FStepDeadline - Now()));
}

void TDeviceFlash::SendBootRequest() {
  FAskedForUpdateMode = true;
  if (FTarget.Scoreboard) {
    Send(FTarget.ScoreboardBootText.data(), FTarget.ScoreboardBootText.size());
    // A scoreboard may answer elsewhere; only its name makes the others ignore it.
    if (!FSettings.Stopped()) {
      FSettings.Link->Broadcast(FTarget.ScoreboardBootText.data(),
                                static_cast<std::int32_t>(FTarget.ScoreboardBootText.size()),
                                kSecondDevicePort);
    }
    return;
  }
  Send(FSettings.EnterBoot.data(), FSettings.EnterBoot.size());
  Send(FSettings.ConsoleBootText.data(), FSettings.ConsoleBootText.size());
}

void TDeviceFlash::SendCommand(std::uint16_t command) {
  const CommandFrame frame = MakeCommandFrame(command);
  Send(frame.data(), frame.size());
}

// Nothing goes out once the run is stopped, even before the loop notices.
void TDeviceFlash::Send(const void* data, std::size_t length) {
  if (!FSettings.Stopped()) {
    FSettings.Link->SendDataTo(FTarget.Destination, data, static_cast<std::int32_t>(length));
  }
}

void TDeviceFlash::StepTimerFired() {
  if (FAwaitingFirstContact) {
    const std::int64_t waited = Now() - FStartedAt;
    if (FLastStateWord || waited >= kFirstContactMilliseconds) {
      FAwaitingFirstContact = false;
      SendCurrentRequest();
    } else {
      Restart(*FStepTimer, kFirstContactMilliseconds - waited);
    }
    return;
  }
  if (Now() < FStepDeadline) {
    SendCurrentRequest();
    return;
  }
  switch (FStep) {
    case TFlashStep::UpdateMode:
      Fail(kExitNoAnswer, FLastStateWord ? "did not enter update mode" : "no answer");
      break;
    case TFlashStep::Erase:
      Fail(kExitNoAnswer, "the erase was not acknowledged");
      break;
    case TFlashStep::Restart:
      Fail(kExitLinkTimeout, "written, but the device did not come back in working mode");
      break;
    default:
      FStepTimer->SetEnabled(false);
      break;
  }
}

// A decoder flash sent to another kind of device would wait for an update mode
// that cannot come.
std::optional<std::string> TDeviceFlash::WrongKind(std::uint16_t stateWord,
                                                   bool auxiliaryPort) const {
  if (FTarget.Scoreboard) {
    return std::nullopt;
  }
  const std::string_view kind =
      DeviceKind(TSighting{FTarget.Destination.Address, stateWord, auxiliaryPort});
  if (kind == "decoder") {
    return std::nullopt;
  }
  const std::string what = "answers as a " + std::string(kind) + ", not a decoder";
  if (kind == "scoreboard") {
    return what + "; flash it with --scoreboard -t " + FormatInetAddr(FTarget.Destination.Address);
  }
  return what + "; only decoders and scoreboards take an image (zarvik-fw scan lists the kinds)";
}

void TDeviceFlash::StateReported(std::uint16_t stateWord, bool auxiliaryPort) {
  if (FStep == TFlashStep::UpdateMode) {
    if (std::optional<std::string> wrongKind = WrongKind(stateWord, auxiliaryPort)) {
      Fail(kExitNoAnswer, std::move(*wrongKind));
      return;
    }
  }
  FLastStateWord = stateWord;
  const bool updateMode = ClassifyStateWord(stateWord) == TStateClass::UpdateMode;
  FSeenInUpdateMode = FSeenInUpdateMode || updateMode;
  switch (FStep) {
    case TFlashStep::UpdateMode:
      if (updateMode) {
        FAwaitingFirstContact = false;
        StartStep(TFlashStep::Erase);
      } else if (FAwaitingFirstContact && Now() - FStartedAt >= kProbesSettleMilliseconds) {
        FAwaitingFirstContact = false;
        SendCurrentRequest();
      }
      break;
    case TFlashStep::Write:
      // Keeps the transfer alive, or fails it when the device left update mode.
      FTransfer.StateReport(FTarget.Destination.Address, stateWord);
      PerformTransferActions();
      break;
    case TFlashStep::Restart:
      if (!updateMode) {
        FBackInWorkingMode = true;
        StopTimers();
        FFinishedAt = Now();
        SetStep(TFlashStep::Flashed);
      } else if (Now() - FResetSentAt >= kResetRepeatMilliseconds) {
        SendCommand(CMD_RESET);
        FResetSentAt = Now();
      }
      break;
    default:
      break;
  }
}

void TDeviceFlash::EraseAcknowledged() {
  if (FStep == TFlashStep::Erase) {
    StartTransfer();
  }
}

void TDeviceFlash::StartTransfer() {
  FStepTimer->SetEnabled(false);
  FWriteStartedAt = Now();
  SetStep(TFlashStep::Write);
  FTransfer.Start(FSettings.Image->ImageBuffer(), FSettings.Image->ImageSize(),
                  FTarget.Destination.Address, vcl::Clock().MonotonicSeconds());
  PerformTransferActions();
}

void TDeviceFlash::BlockResult(std::uint16_t value) {
  if (FStep != TFlashStep::Write) {
    return;
  }
  FTransfer.BlockResult(value, FTarget.Destination.Address);
  PerformTransferActions();
}

void TDeviceFlash::EndPause() {
  FPauseOver = false;
  if (FStep != TFlashStep::Write) {
    return;
  }
  FTransfer.PauseEnded(vcl::Clock().MonotonicSeconds());
  PerformTransferActions();
}

void TDeviceFlash::WaitTimerFired() {
  const std::int64_t now = Now();
  if (now - FAliveAt >= kLinkTimeoutMilliseconds) {
    FWaitTimer->SetEnabled(false);
    FTransfer.LinkTimedOut();
  } else if (now - FBlockSentAt >= FSettings.StepTimeoutMilliseconds) {
    FTransfer.Abandon();
    Fail(kExitLinkTimeout, "the block at offset " + std::to_string(FBlockOffset) +
                               " was not accepted within " +
                               std::to_string(FSettings.StepTimeoutMilliseconds / 1000) + " s");
    return;
  } else {
    FTransfer.ClockTick(vcl::Clock().MonotonicSeconds());
  }
  PerformTransferActions();
}

void TDeviceFlash::PerformTransferActions() {
  while (FStep == TFlashStep::Write && FTransfer.HasActions()) {
    for (const update::TTransferAction& action : FTransfer.TakeActions()) {
      if (FStep != TFlashStep::Write) {
        return;
      }
      std::visit(TOverloaded{
                     [&](const update::TSendBlock& block) {
                       const std::uint32_t offset = ReadLe32(&block.Frame[2]);
                       if (offset != FBlockOffset || FBytesDone == 0) {
                         FBlockOffset = offset;
                         FBytesDone = offset;
                         FObserver.BytesWritten(*this);
                       }
                       Send(block.Frame.data(), block.Frame.size());
                     },
                     [&](const update::TSendReset&) {
                       SendCommand(CMD_RESET);
                       FResetSentAt = Now();
                       FBytesDone = BytesTotal();
                       FObserver.BytesWritten(*this);
                     },
                     [&](const update::TStartWait&) {
                       FAliveAt = Now();
                       FBlockSentAt = FAliveAt;
                       Restart(*FWaitTimer, kOverdueCheckMilliseconds);
                     },
                     [&](const update::TKeepAlive&) { FAliveAt = Now(); },
                     [&](const update::TPause& pause) {
                       FWaitTimer->SetEnabled(false);
                       if (pause.Milliseconds > 0) {
                         Restart(*FPauseTimer, pause.Milliseconds);
                       } else {
                         FPauseOver = true;
                       }
                     },
                     [&](const update::TFinished& finished) {
                       TransferFinished(finished.Outcome, finished.Failure);
                     },
                     // The outcome is told by the run, in its own words.
                     [&](const update::TShowMessage&) {},
                     [&](const update::TSetProgress&) {},
                 },
                 action);
    }
  }
}

void TDeviceFlash::TransferFinished(update::TTransferOutcome outcome, update::TFailure failure) {
  FWaitTimer->SetEnabled(false);
  switch (outcome) {
    case update::TTransferOutcome::Written:
      StartStep(TFlashStep::Restart);
      return;
    case update::TTransferOutcome::NoImage:
      Fail(kExitBadImage, "no image");
      return;
    case update::TTransferOutcome::Abandoned:
      return;
    case update::TTransferOutcome::Failed:
      break;
  }
  const std::string offset = std::to_string(FBlockOffset);
  switch (failure) {
    case update::TFailure::Refused:
      Fail(kExitBlockRefused, "the device refused the block at offset " + offset);
      return;
    case update::TFailure::LeftUpdateMode:
      Fail(kExitLinkTimeout, "the device left update mode at offset " + offset);
      return;
    case update::TFailure::TooManySends:
      Fail(kExitLinkTimeout, "no answer to the block at offset " + offset + " after " +
                                 std::to_string(update::kMaxSendsPerBlock) + " sends");
      return;
    case update::TFailure::LinkTimedOut:
    case update::TFailure::None:
      break;
  }
  Fail(kExitLinkTimeout, "link time-out at offset " + offset);
}

void TDeviceFlash::Fail(int exitCode, std::string reason) {
  StopTimers();
  FExitCode = exitCode;
  FReason = std::move(reason);
  FFinishedAt = Now();
  SetStep(TFlashStep::Failed);
}

void TDeviceFlash::Interrupt() {
  if (Finished()) {
    return;
  }
  const bool started = FStep != TFlashStep::Queued;
  if (FStep == TFlashStep::Write) {
    FTransfer.Abandon();
  }
  StopTimers();
  FExitCode = kExitInterrupted;
  FReason = started ? std::string("interrupted while ") + StepName(FStep) : "not started";
  FFinishedAt = started ? Now() : FStartedAt;
  SetStep(TFlashStep::Interrupted);
}

void TDeviceFlash::StopTimers() {
  FStepTimer->SetEnabled(false);
  FWaitTimer->SetEnabled(false);
  FPauseTimer->SetEnabled(false);
  FPauseOver = false;
}

}  // namespace zarvik::cli
