// flash: update mode, erase, transfer, restart, and back to working mode, one
// device after another.
#include <algorithm>
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Console.h"
#include "Devices.h"
#include "ExitCodes.h"
#include "ImageFiles.h"
#include "Progress.h"
#include "Session.h"
#include "Targets.h"
#include "vcl/clock.h"
#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/boot.h"
#include "zarvik/update/image.h"
#include "zarvik/update/runner.h"
#include "zarvik/update/transfer.h"

namespace zarvik::cli {
namespace {

namespace update = zarvik::update;

// The window's link time-out: this long without an answer or a state report
// ends a block's wait.
constexpr std::int64_t kLinkTimeoutMilliseconds = 3000;
// A request lost on the way is asked for again after this long.
constexpr std::int64_t kRepeatMilliseconds = 2000;
// A device still in update mode this long after the restart was sent did not
// get it; the restart is sent again.
constexpr std::int64_t kResetRepeatMilliseconds = 3000;

// Report times, restart times and deadlines are subtracted from each other, so they must all come
// from this one clock.
std::int64_t Now() {
  return vcl::Clock().Milliseconds();
}

// How a stage or a whole device ended: the exit status for the process and the text for the user.
// The text is empty when a stage succeeds with more to follow.
struct TOutcome {
  int ExitCode;
  std::string Text;
};

// The device's side of the transfer: blocks to the pinned device, the link
// time-out restarted as the transfer says, Ctrl+C as the closed link.
class TFlashHost : public update::TTransferHost {
 public:
  TFlashHost(TDataExchangeThread& link, const TSocketAddress& device, TProgressReport& progress)
      : FLink(link), FDevice(device), FProgress(progress) {}

  void SendBlock(const BlockFrame& frame) override {
    // The block's offset sits in bytes 2 to 5, lowest byte first: 00 04 00 00 is 1024. It is kept
    // so that a failure can name the last block sent.
    FLastOffset = ReadLe32(&frame[2]);
    FProgress.Update(FLastOffset);
    FLink.SendDataTo(FDevice, frame.data(), static_cast<std::int32_t>(frame.size()));
  }
  void SendReset() override {
    // Goes to the pinned device like the blocks, not through SendCommand, which follows the link's
    // current target.
    const CommandFrame frame = MakeCommandFrame(CMD_RESET);
    FLink.SendDataTo(FDevice, frame.data(), static_cast<std::int32_t>(frame.size()));
  }
  void SetProgress(int position) override {
    // Only 100 matters, because SendBlock already reports finer steps in bytes. The last block's
    // offset lies below the image size, so without this the display would stop short of the end.
    if (position == 100) {
      FProgress.Update(static_cast<std::size_t>(update::ImageSize));
    }
  }
  void RestartLinkTimeout() override { FAliveAt = Now(); }
  // With the last restart at 5000 the link counts as alive at 7999 and as timed out at 8000.
  bool LinkTimedOut() override { return Now() - FAliveAt >= kLinkTimeoutMilliseconds; }
  bool LinkClosed() override { return Interrupted(); }
  // The outcome is told in English by the caller.
  void ShowMessage(const update::TShowMessage&) override {}

  std::uint32_t LastOffset() const { return FLastOffset; }

 private:
  TDataExchangeThread& FLink;
  TSocketAddress FDevice;
  TProgressReport& FProgress;
  std::int64_t FAliveAt = Now();
  std::uint32_t FLastOffset = 0;
};

// Takes one device through update mode, erase, transfer and restart. The session's callbacks
// record what the device reports, and the waits test those fields. The fields are not reset, so an
// object serves for one Run().
class TDeviceFlash {
 public:
  TDeviceFlash(TLinkSession& session, const TFlashRequest& request, const TTarget& target)
      : FSession(session), FRequest(request), FTarget(target) {}

  TOutcome Run() {
    // Installed before the first request goes out, so that no answer to it is missed.
    FSession.OnState = [this](std::uint32_t address, std::uint16_t stateWord) {
      OnState(address, stateWord);
    };
    FSession.Link().SetTarget(vcl::FromUtf8(FTarget.Text));
    TOutcome outcome = EnterUpdateMode();
    if (outcome.ExitCode == kExitSuccess) {
      outcome = EraseAndTransfer();
    }
    if (outcome.ExitCode == kExitSuccess) {
      outcome = AwaitWorkingMode();
    }
    // The callbacks capture this object, and the session outlives it to serve the next target, so
    // they must not stay behind.
    FSession.OnState = nullptr;
    FSession.OnErased = nullptr;
    FSession.OnBlockResult = nullptr;
    return outcome;
  }

 private:
  const std::string& Name() const { return FTarget.Text; }
  std::int64_t Timeout() const { return std::int64_t{FRequest.TimeoutSeconds} * 1000; }

  void OnState(std::uint32_t address, std::uint16_t stateWord) {
    // Other devices on the network report through the same session. Only the address is compared,
    // so the port does not matter.
    if (address != FTarget.Destination.address) {
      return;
    }
    FHeard = true;
    FStateWord = stateWord;
    FStateAt = Now();
    if (FTransfer != nullptr) {
      FTransfer->StateReport(address, stateWord);
    }
    // Driven by incoming reports, not by a timer. SendReset moves the mark, so resends stay at
    // least 3 seconds apart: with a restart at 10000, a report at 12000 does nothing, one at 13000
    // resends, and the next resend comes at 16000 or later.
    if (FResetSentAt && ClassifyStateWord(stateWord) == TStateClass::UpdateMode &&
        FStateAt - *FResetSentAt >= kResetRepeatMilliseconds) {
      SendReset();
    }
  }

  bool InUpdateMode() const {
    // FStateWord is 0 before the first report, so FHeard keeps that initial value from being taken
    // for a real state.
    return FHeard && ClassifyStateWord(FStateWord) == TStateClass::UpdateMode;
  }

  void SendBootRequest() {
    if (FScoreboardText) {
      update::SendScoreboardBootRequest(FSession.Link(), *FScoreboardText);
      return;
    }
    update::SendDecoderBootRequest(
        FSession.Link(), update::EnterBootFrame(FRequest.Boot.GuardWord1, FRequest.Boot.GuardWord2),
        update::ConsoleBootText(FRequest.Boot.ConsoleToken));
  }

  // Sends `request` now and again while `done` does not hold, until the time-out.
  TWaitResult AskUntil(const std::function<void()>& request, const std::function<bool()>& done) {
    const std::int64_t deadline = Now() + Timeout();
    for (;;) {
      request();
      const std::int64_t left = deadline - Now();
      // With a 10 second time-out and no answer, requests go out at about 0, 2, 4, 6 and 8
      // seconds. The smaller of the two limits keeps the last wait from running past the deadline.
      const TWaitResult result = FSession.WaitUntil(done, std::min(left, kRepeatMilliseconds));
      // A time-out before the deadline only ends one slice, so the loop asks again. Success and
      // Ctrl+C return at once.
      if (result != TWaitResult::TimedOut || Now() >= deadline) {
        return result;
      }
    }
  }

  TOutcome EnterUpdateMode() {
    // Tests whether a name was given, not whether it has text: an empty name still selects the
    // scoreboard request.
    if (FRequest.ScoreboardName) {
      FScoreboardText = update::ScoreboardBootText(vcl::FromUtf8(*FRequest.ScoreboardName),
                                                   FRequest.Boot.ScoreboardToken);
      if (!FScoreboardText) {
        return {kExitBadArguments,
                "the scoreboard name is longer than 40 bytes in Windows-1251 "
                "or has a character outside it"};
      }
    }
    // The request goes out at least once, even to a device already in update mode, because FHeard
    // starts false and a fresh report is needed.
    const TWaitResult result =
        AskUntil([this] { SendBootRequest(); }, [this] { return InUpdateMode(); });
    if (result == TWaitResult::Interrupted) {
      return {kExitInterrupted, "interrupted"};
    }
    if (result == TWaitResult::TimedOut) {
      return {kExitNoAnswer, FHeard ? "did not enter update mode" : "no answer"};
    }
    std::printf("%s: in update mode\n", Name().c_str());
    return {kExitSuccess, {}};
  }

  TOutcome EraseAndTransfer() {
    // Taken once, so the erase acknowledgement and the blocks are tied to the same address.
    const std::optional<TSocketAddress> device = FSession.Link().CurrentDestination();
    if (!device) {
      return {kExitBadArguments, "not an address"};
    }
    bool erased = false;
    FSession.OnErased = [&](std::uint32_t address, std::uint16_t) {
      // Once set it stays set; a later acknowledgement from another device cannot clear it.
      erased = erased || address == device->address;
    };
    const TWaitResult result =
        AskUntil([this] { FSession.Link().SendCommand(MakeCommandFrame(CMD_ERASE)); },
                 [&] { return erased; });
    // The handler refers to locals of this method, so it has to go before they do.
    FSession.OnErased = nullptr;
    if (result == TWaitResult::Interrupted) {
      return {kExitInterrupted, "interrupted"};
    }
    if (result == TWaitResult::TimedOut) {
      return {kExitNoAnswer, "the erase was not acknowledged"};
    }
    return Transfer(*device);
  }

  TOutcome Transfer(const TSocketAddress& device) {
    const auto size = static_cast<std::size_t>(update::ImageSize);
    TProgressReport progress(Name(), size, IsTerminal(stdout));
    TFlashHost host(FSession.Link(), device, progress);
    update::TBlockTransfer transfer;
    // Lets OnState pass state reports to the running transfer. The object lives on this stack
    // frame, so the pointer is cleared again right after RunTransfer returns.
    FTransfer = &transfer;
    FSession.OnBlockResult = [&](std::uint32_t address, std::uint16_t value) {
      // Mind the order: the session hands over the address first, BlockResult takes the value
      // first.
      transfer.BlockResult(value, address);
    };
    transfer.Start(update::ImageBuffer, update::ImageSize, device.address,
                   vcl::Clock().MonotonicSeconds());
    const update::TTransferOutcome outcome = update::RunTransfer(transfer, host);
    FSession.OnBlockResult = nullptr;
    FTransfer = nullptr;
    progress.Finish();
    switch (outcome) {
      case update::TTransferOutcome::Written:
        // Empty until now, so OnState cannot resend a restart while blocks are still being
        // written. Setting it starts that watch and gives AwaitWorkingMode its starting point.
        FResetSentAt = Now();
        return {kExitSuccess, {}};
      case update::TTransferOutcome::Abandoned:
        return {kExitInterrupted, "interrupted during the transfer"};
      case update::TTransferOutcome::NoImage:
        return {kExitBadImage, "no image"};
      // Leaves the switch, so that the reason is looked up below.
      case update::TTransferOutcome::Failed:
        break;
    }
    const std::string offset = std::to_string(host.LastOffset());
    switch (transfer.Failure()) {
      case update::TFailure::Refused:
        return {kExitBlockRefused, "the device refused the block at offset " + offset};
      case update::TFailure::LeftUpdateMode:
        return {kExitLinkTimeout, "the device left update mode at offset " + offset};
      case update::TFailure::TooManySends:
        return {kExitLinkTimeout, "no answer to the block at offset " + offset};
      // Both share the general time-out text after the switch.
      case update::TFailure::LinkTimedOut:
      case update::TFailure::None:
        break;
    }
    return {kExitLinkTimeout, "link time-out at offset " + offset};
  }

  void SendReset() {
    const CommandFrame frame = MakeCommandFrame(CMD_RESET);
    FSession.Link().SendCommand(frame);
    FResetSentAt = Now();
  }

  // Only reports that came after the restart was sent count.
  TOutcome AwaitWorkingMode() {
    // Copied before the wait, because OnState may resend the restart meanwhile and move
    // FResetSentAt. It is set whenever this runs, since Run() comes here only after a written
    // transfer.
    const std::int64_t restartedAt = *FResetSentAt;
    const TWaitResult result = FSession.WaitUntil(
        [&] {
          return FStateAt >= restartedAt &&
                 ClassifyStateWord(FStateWord) == TStateClass::WorkingMode;
        },
        Timeout());
    if (result == TWaitResult::Interrupted) {
      return {kExitInterrupted, "interrupted before the device came back"};
    }
    if (result == TWaitResult::TimedOut) {
      return {kExitLinkTimeout, "written, but the device did not come back in working mode"};
    }
    return {kExitSuccess,
            "flashed " + std::to_string(update::ImageSize) + " bytes, working mode again"};
  }

  // Held by reference, so the session, request and target must outlive this object. RunFlash uses
  // it as a temporary within a single statement.
  TLinkSession& FSession;
  const TFlashRequest& FRequest;
  const TTarget& FTarget;
  std::optional<std::string> FScoreboardText;
  update::TBlockTransfer* FTransfer = nullptr;
  bool FHeard = false;
  std::uint16_t FStateWord = 0;
  std::int64_t FStateAt = -1;
  std::optional<std::int64_t> FResetSentAt;
};

}  // namespace

int RunFlash(const TFlashRequest& request) {
  const std::optional<std::vector<TTarget>> targets =
      ParseTargets(request.Targets, request.ScoreboardName.has_value());
  // Targets and image are checked before the link is opened, so a bad argument or image ends the
  // run without taking the port or sending anything.
  if (!targets) {
    return kExitBadArguments;
  }
  if (const int status = LoadImageForTool(request.ImagePath); status != kExitSuccess) {
    return status;
  }
  const std::unique_ptr<TLinkSession> link = TLinkSession::Open(request.Output);
  if (!link) {
    return kExitPortInUse;
  }
  TLinkSession& session = *link;
  int status = kExitSuccess;
  for (const TTarget& target : *targets) {
    const TOutcome outcome = TDeviceFlash(session, request, target).Run();
    if (outcome.ExitCode == kExitSuccess) {
      std::printf("%s: %s\n", target.Text.c_str(), outcome.Text.c_str());
    } else {
      std::printf("%s: failed: %s\n", target.Text.c_str(), outcome.Text.c_str());
      ReportError(target.Text + ": " + outcome.Text);
      // The first failure decides the exit status, and the remaining devices are still tried:
      // refused, success, no answer ends as refused.
      status = status == kExitSuccess ? outcome.ExitCode : status;
    }
    // Output to a pipe or file is buffered, so without this the result lines would not appear
    // device by device.
    std::fflush(stdout);
    // Ctrl+C ends the whole run, not just this device, and its status replaces that of an earlier
    // failure.
    if (outcome.ExitCode == kExitInterrupted) {
      return kExitInterrupted;
    }
  }
  return status;
}

}  // namespace zarvik::cli
