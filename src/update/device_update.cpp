#include "zarvik/update/device_update.h"

#include <algorithm>
#include <variant>

#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"

namespace zarvik::update {
namespace {

// A request lost on the way is asked for again after this long.
constexpr std::int64_t kRepeatMicroseconds = 2'000'000;
// The link probes every device as it starts; a probe that falls between
// CMD_ENTER_BOOT and the boot text spoils the request. The first request waits
// until the probes have settled and the device has been heard, or at most the
// longer time.
constexpr std::int64_t kProbesSettleMicroseconds = 100'000;
constexpr std::int64_t kFirstContactMicroseconds = 1'000'000;

template <class... TCases>
struct TOverloaded : TCases... {
  using TCases::operator()...;
};
// Clang before 17 deduces no aggregate's arguments by itself.
template <class... TCases>
TOverloaded(TCases...) -> TOverloaded<TCases...>;

}  // namespace

// These words are also data: FlashRecordOf stores them as a record's outcome, and Interrupt puts
// them after "interrupted while". Rewording one changes what new history lines say.
const char* StepName(TUpdateStep step) {
  switch (step) {
    case TUpdateStep::Queued:
      return "waiting";
    case TUpdateStep::UpdateMode:
      return "entering update mode";
    case TUpdateStep::Erase:
      return "erasing";
    case TUpdateStep::Write:
      return "writing";
    case TUpdateStep::Restart:
      return "restarting";
    case TUpdateStep::Flashed:
      return "flashed";
    case TUpdateStep::Written:
      return "written";
    case TUpdateStep::Failed:
      return "failed";
    case TUpdateStep::Interrupted:
      return "interrupted";
  }
  // Reached for a value outside the enumeration. ParseFlashRecord refuses a line with an empty
  // outcome, so a new step needs its own name above.
  return "";
}

// Queued and the finished steps are left out, and so Tick, Report and Deadline have nothing to do
// in them.
bool IsActive(TUpdateStep step) {
  return step == TUpdateStep::UpdateMode || step == TUpdateStep::Erase ||
         step == TUpdateStep::Write || step == TUpdateStep::Restart;
}

TDeviceUpdate::TDeviceUpdate(TUpdateTarget target, const TUpdateSettings& settings,
                             TUpdatePort& port, TUpdateObserver& observer)
    : FTarget(std::move(target)),
      FSettings(settings),
      FPort(port),
      FObserver(observer),
      FTransfer(settings.LinkTimeoutMicroseconds) {}

// A negative size counts as zero; cast directly, it would wrap round to a huge unsigned total.
std::size_t TDeviceUpdate::BytesTotal() const {
  return static_cast<std::size_t>(std::max(FSettings.ImageSize, 0));
}

// Runs with the port's clock until the update finishes, then stands still at FFinishedAt. Started
// at 2'000'000 and finished at 5'000'000, it stays at 3'000'000 however late it is asked.
std::int64_t TDeviceUpdate::ElapsedMicroseconds() const {
  if (FStep == TUpdateStep::Queued) {
    return 0;
  }
  return (Finished() ? FFinishedAt : FPort.Now()) - FStartedAt;
}

TDevicePlace TDeviceUpdate::Place() const {
  if (FBackInWorkingMode) {
    return TDevicePlace::Untouched;
  }
  if (FFailure == TUpdateFailure::StayedInUpdateMode) {
    return TDevicePlace::ImageNotTaken;
  }
  if (FResetSent) {
    return TDevicePlace::NotRestarted;
  }
  if (FEraseSent) {
    return TDevicePlace::PartialImage;
  }
  if (FSeenInUpdateMode) {
    return TDevicePlace::InUpdateMode;
  }
  // It reported another state for the whole step: the request did not take.
  if (FFailure == TUpdateFailure::NotInUpdateMode || FFailure == TUpdateFailure::WrongKind) {
    return TDevicePlace::Untouched;
  }
  return FAskedForUpdateMode ? TDevicePlace::InUpdateMode : TDevicePlace::Untouched;
}

void TDeviceUpdate::Start() {
  FStarted = true;
  FStartedAt = FPort.Now();
  EnterStep(FSettings.BeginAtErase ? TUpdateStep::Erase : TUpdateStep::UpdateMode);
}

void TDeviceUpdate::EraseAgain() {
  if (FStep == TUpdateStep::Erase) {
    SendRequest();
  }
}

// The finishing time is taken before the observer is told, so an observer that asks for the
// elapsed time gets the final one.
void TDeviceUpdate::SetStep(TUpdateStep step) {
  FStep = step;
  if (Finished()) {
    FFinishedAt = FPort.Now();
  }
  FObserver.StepChanged(*this);
}

// Entering UpdateMode sends nothing yet: Tick or StateReported sends the first request once the
// probes have settled. Entering Erase sends its request at once, and a refused send then moves the
// update on to Failed before this returns.
void TDeviceUpdate::EnterStep(TUpdateStep step) {
  const std::int64_t now = FPort.Now();
  FStepDeadline = now + FSettings.StepTimeoutMicroseconds;
  SetStep(step);
  if (step == TUpdateStep::UpdateMode) {
    FAwaitingFirstContact = true;
    FNextRequest = now + kProbesSettleMicroseconds;
    return;
  }
  SendRequest();
}

void TDeviceUpdate::SendRequest() {
  FNextRequest = FPort.Now() + kRepeatMicroseconds;
  if (FStep == TUpdateStep::Erase) {
    FEraseSent = true;
    SendCommand(CMD_ERASE);
    return;
  }
  FAskedForUpdateMode = true;
  // Its new mode shows when it is asked, if it reports only then.
  FNextProbe = FPort.Now() + kStateProbeMicroseconds;
  if (FactsOf(FTarget.Kind).BootsAsScoreboard) {
    const std::span<const std::uint8_t> text(
        reinterpret_cast<const std::uint8_t*>(FTarget.ScoreboardBootText.data()),
        FTarget.ScoreboardBootText.size());
    // A scoreboard may answer elsewhere; only its name makes the others ignore it.
    if (Send(text)) {
      FPort.Broadcast(text, DevicePort(FTarget.Kind));
    }
    return;
  }
  const std::string& console = FSettings.ConsoleBootText;
  if (Send(FSettings.EnterBoot)) {
    Send({reinterpret_cast<const std::uint8_t*>(console.data()), console.size()});
  }
}

bool TDeviceUpdate::SendCommand(std::uint16_t command) {
  return Send(MakeCommandFrame(command));
}

// A datagram the platform refuses ends the update at once: waiting for an
// answer to it would only end in a time-out that hides the cause.
bool TDeviceUpdate::Send(std::span<const std::uint8_t> datagram) {
  if (FPort.Send(FTarget.Destination, datagram)) {
    return true;
  }
  FTransfer.Abandon();
  Fail(TUpdateFailure::SendFailed, "could not be sent: " + FPort.SendError());
  return false;
}

void TDeviceUpdate::Tick(std::int64_t now) {
  if (FStep == TUpdateStep::Write) {
    // The link's own time-out tells more, so it goes first.
    FTransfer.Tick(now);
    PerformTransferActions();
    const std::optional<std::int64_t> deadline = BlockDeadline();
    if (FStep == TUpdateStep::Write && deadline && now >= *deadline) {
      FTransfer.Abandon();
      Fail(TUpdateFailure::TooManySends,
           "the block at offset " + std::to_string(FTransfer.BlockOffset()) +
               " was not accepted within " +
               std::to_string(*FSettings.BlockTimeoutMicroseconds / 1'000'000) + " s");
    }
    return;
  }
  if (!IsActive(FStep) || ErasesOnce()) {
    return;
  }
  if (now >= FStepDeadline) {
    switch (FStep) {
      case TUpdateStep::UpdateMode:
        if (FHeard) {
          Fail(TUpdateFailure::NotInUpdateMode, "did not enter update mode");
        } else {
          Fail(TUpdateFailure::NoAnswer, "no answer");
        }
        return;
      case TUpdateStep::Erase:
        Fail(TUpdateFailure::EraseNotAcknowledged, "the erase was not acknowledged");
        return;
      default:
        if (FRestartProof && FRestartProof->Heard()) {
          Fail(TUpdateFailure::NotBackInWorkingMode,
               "written, but the device's answers after the restart did not prove working mode");
        } else {
          Fail(TUpdateFailure::NotBackInWorkingMode,
               "written, but the device did not answer after the restart");
        }
        return;
    }
  }
  const bool probing =
      FStep == TUpdateStep::Restart || (FStep == TUpdateStep::UpdateMode && FAskedForUpdateMode);
  if (probing && now >= FNextProbe) {
    SendProbe();
  }
  if (FStep == TUpdateStep::Restart || now < FNextRequest) {
    return;
  }
  if (FAwaitingFirstContact && !FHeard && now - FStartedAt < kFirstContactMicroseconds) {
    FNextRequest = FStartedAt + kFirstContactMicroseconds;
    return;
  }
  FAwaitingFirstContact = false;
  SendRequest();
}

std::optional<std::int64_t> TDeviceUpdate::Deadline() const {
  if (FStep == TUpdateStep::Write) {
    const std::optional<std::int64_t> transfer = FTransfer.Deadline();
    const std::optional<std::int64_t> block = BlockDeadline();
    if (transfer && block) {
      return std::min(*transfer, *block);
    }
    return transfer ? transfer : block;
  }
  if (!IsActive(FStep) || ErasesOnce()) {
    return std::nullopt;
  }
  if (FStep == TUpdateStep::Restart) {
    return std::min(FStepDeadline, FNextProbe);
  }
  const std::int64_t next = std::min(FStepDeadline, FNextRequest);
  return FStep == TUpdateStep::UpdateMode && FAskedForUpdateMode ? std::min(next, FNextProbe)
                                                                 : next;
}

// A decoder flash sent to another kind of device would wait for an update
// mode that cannot come, and so would a scoreboard's sent to a decoder.
std::string TDeviceUpdate::WrongKindReason(TDeviceKind kind) const {
  return "answers as a " + std::string(DeviceKindName(kind)) + ", not a " +
         std::string(DeviceKindName(FTarget.Kind));
}

// Reports outside an active step are dropped, so a late one cannot change an outcome already
// reached.
void TDeviceUpdate::Report(const TDeviceReport& report) {
  if (!IsActive(FStep)) {
    return;
  }
  switch (report.Kind) {
    case REPORT_STATE:
      StateReported(report);
      return;
    case REPORT_ERASED:
      // A repeated erase request can be acknowledged twice. Once the step is Write the second
      // answer is ignored, or it would start the transfer over.
      if (FStep == TUpdateStep::Erase) {
        StartTransfer();
      }
      return;
    case REPORT_BLOCK_RESULT:
      if (FStep == TUpdateStep::Write) {
        FTransfer.BlockResult(report.Value, FTarget.Destination.Address, report.Arrival);
        PerformTransferActions();
      }
      return;
    default:
      return;
  }
}

void TDeviceUpdate::StateReported(const TDeviceReport& report) {
  const bool updateMode = IsUpdateMode(report.Value);
  if (!FHeard && FStep == TUpdateStep::UpdateMode && !FAskedForUpdateMode) {
    FFoundInUpdateMode = updateMode;
  }
  FHeard = true;
  FSeenInUpdateMode = FSeenInUpdateMode || updateMode;
  FKind.Heard(report);
  switch (FStep) {
    case TUpdateStep::UpdateMode: {
      if (const std::optional<TDeviceKind> kind = FKind.Unwanted({FTarget.Kind})) {
        FAnsweredAs = kind;
        Fail(TUpdateFailure::WrongKind, WrongKindReason(*kind));
      } else if (updateMode) {
        EnterStep(TUpdateStep::Erase);
      } else if (FAwaitingFirstContact &&
                 report.Arrival - FStartedAt >= kProbesSettleMicroseconds) {
        FAwaitingFirstContact = false;
        SendRequest();
      }
      return;
    }
    case TUpdateStep::Write:
      FTransfer.StateReport(FTarget.Destination.Address, report.Value, report.Arrival);
      PerformTransferActions();
      return;
    case TUpdateStep::Restart:
      RestartStateReported(report);
      return;
    default:
      return;
  }
}

void TDeviceUpdate::RestartStateReported(const TDeviceReport& report) {
  FRestartProof->Report(IsUpdateMode(report.Value), report.Arrival);
  if (FRestartProof->WantsProbe()) {
    SendProbe();
  }
  RestartVerdict();
}

void TDeviceUpdate::RestartVerdict() {
  switch (FRestartProof->Verdict()) {
    case TRestartVerdict::Waiting:
      return;
    case TRestartVerdict::Restarted:
      FBackInWorkingMode = true;
      SetStep(TUpdateStep::Flashed);
      return;
    case TRestartVerdict::NotRestarted:
      if (FResetSends >= kMaxResetSends) {
        FailStayedInUpdateMode();
      } else {
        SendReset();
      }
      return;
  }
}

// A scoreboard answers its check in any mode, a decoder the link's probe.
void TDeviceUpdate::SendProbe() {
  const std::int64_t now = FPort.Now();
  FNextProbe = now + kStateProbeMicroseconds;
  if (FRestartProof) {
    FRestartProof->ProbeSent(now);
  }
  const std::string_view probe =
      FactsOf(FTarget.Kind).BootsAsScoreboard ? kScoreboardCheckText : kProbeText;
  Send({reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size()});
}

void TDeviceUpdate::FailStayedInUpdateMode() {
  Fail(TUpdateFailure::StayedInUpdateMode, "written, but the device stayed in update mode after " +
                                               std::to_string(FResetSends) +
                                               (FResetSends == 1 ? " restart" : " restarts"));
}

// Each reset has the whole step's time to show, so every one of them counts.
void TDeviceUpdate::SendReset() {
  FResetSent = true;
  FResetSentAt = FPort.Now();
  ++FResetSends;
  FStepDeadline = FResetSentAt + FSettings.StepTimeoutMicroseconds;
  FRestartProof.emplace(true, FResetSentAt, 0, LostAfter());
  if (SendCommand(CMD_RESET) && FSettings.AwaitWorkingMode) {
    SendProbe();
  }
}

// The step must be Write before the queued actions are performed, since PerformTransferActions
// drops them in any other step.
void TDeviceUpdate::StartTransfer() {
  FWriteStartedAt = FPort.Now();
  SetStep(TUpdateStep::Write);
  FTransfer.Start(FSettings.ImageBuffer, FSettings.ImageSize, FTarget.Destination.Address,
                  FWriteStartedAt);
  PerformTransferActions();
}

void TDeviceUpdate::PerformTransferActions() {
  for (const TTransferAction& action : FTransfer.TakeActions()) {
    // An action can end the write, by a refused send or by finishing; the actions still queued
    // behind it are then dropped.
    if (FStep != TUpdateStep::Write) {
      return;
    }
    std::visit(TOverloaded{
                   [&](const TSendBlock& block) {
                     // Counts the accepted bytes, so the block about to be sent is not yet among
                     // them.
                     FBytesDone = FTransfer.BytesAccepted();
                     FObserver.BytesWritten(*this);
                     Send(block.Frame);
                   },
                   [&](const TSendReset&) {
                     FBytesDone = BytesTotal();
                     FObserver.BytesWritten(*this);
                     SendReset();
                   },
                   [&](const TSetProgress& progress) {
                     FObserver.ProgressChanged(*this, progress.Position);
                   },
                   [&](const TLinkAlive&) { FObserver.LinkAlive(*this); },
                   [&](const TShowMessage& message) { FMessage = message; },
                   [&](const TFinished& finished) { TransferFinished(finished); },
               },
               action);
  }
}

void TDeviceUpdate::TransferFinished(const TFinished& finished) {
  switch (finished.Outcome) {
    case TTransferOutcome::Written:
      if (FSettings.AwaitWorkingMode) {
        SetStep(TUpdateStep::Restart);
      } else {
        SetStep(TUpdateStep::Written);
      }
      return;
    case TTransferOutcome::NoImage:
      Fail(TUpdateFailure::NoImage, "no image");
      return;
    case TTransferOutcome::Abandoned:
      return;
    case TTransferOutcome::Failed:
      break;
  }
  const std::string offset = std::to_string(FTransfer.BlockOffset());
  switch (finished.Failure) {
    case TUpdateFailure::Refused:
      Fail(TUpdateFailure::Refused, "the device refused the block at offset " + offset);
      return;
    case TUpdateFailure::LeftUpdateMode:
      Fail(TUpdateFailure::LeftUpdateMode, "the device left update mode at offset " + offset);
      return;
    case TUpdateFailure::TooManySends:
      Fail(TUpdateFailure::TooManySends, "no answer to the block at offset " + offset + " after " +
                                             std::to_string(kMaxSendsPerBlock) + " sends");
      return;
    default:  // the link time-out, the transfer's only other failure
      break;
  }
  Fail(TUpdateFailure::LinkTimedOut, "link time-out at offset " + offset);
}

// Runs from the moment the transfer began waiting on the block. There is no deadline while nothing
// is waiting or when the settings give no limit.
std::optional<std::int64_t> TDeviceUpdate::BlockDeadline() const {
  const std::optional<std::int64_t> since = FTransfer.WaitingSince();
  if (!since || !FSettings.BlockTimeoutMicroseconds) {
    return std::nullopt;
  }
  return *since + *FSettings.BlockTimeoutMicroseconds;
}

// The first outcome stands: a failure after the update has finished is ignored. The failure and
// its reason are stored before SetStep, so the observer can read them when told.
void TDeviceUpdate::Fail(TUpdateFailure failure, std::string reason) {
  if (Finished()) {
    return;
  }
  FFailure = failure;
  FReason = std::move(reason);
  SetStep(TUpdateStep::Failed);
}

void TDeviceUpdate::Interrupt() {
  if (Finished()) {
    return;
  }
  FTransfer.Abandon();
  FFailure = TUpdateFailure::Interrupted;
  FReason = FStarted ? std::string("interrupted while ") + StepName(FStep) : "not started";
  if (!FStarted) {
    FStartedAt = FPort.Now();
  }
  SetStep(TUpdateStep::Interrupted);
}

// Unlike Interrupt, this sets the step directly, so the observer is not told, and it replaces the
// outcome of an update that had already finished.
void TDeviceUpdate::Abandon() {
  FTransfer.Abandon();
  FMessage.reset();
  FFailure = TUpdateFailure::Interrupted;
  FStep = TUpdateStep::Interrupted;
  FFinishedAt = FPort.Now();
}

}  // namespace zarvik::update
