#include "zarvik/update/runner.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "vcl/forms.h"

namespace zarvik::update {

namespace {

class TRunner {
 public:
  TRunner(TBlockTransfer& transfer, TTransferHost& host) : FTransfer(transfer), FHost(host) {}

  TTransferOutcome Run() {
    for (;;) {
      // Whatever a pause queued goes out before the flags are looked at again:
      // the link time-out flag may still be set from before the block's send.
      const std::optional<TTransferOutcome> outcome =
          FTransfer.HasActions() ? PerformActions() : WaitPass();
      if (outcome) {
        return *outcome;
      }
    }
  }

 private:
  std::optional<TTransferOutcome> PerformActions() {
    for (const TTransferAction& action : FTransfer.TakeActions()) {
      if (const auto outcome = Perform(action)) {
        return outcome;
      }
    }
    return std::nullopt;
  }

  std::optional<TTransferOutcome> Perform(const TTransferAction& action) {
    if (const auto* block = std::get_if<TSendBlock>(&action)) {
      return Send([&] { FHost.SendBlock(block->Frame); });
    }
    if (std::holds_alternative<TSendReset>(action)) {
      return Send([&] { FHost.SendReset(); });
    }
    if (const auto* progress = std::get_if<TSetProgress>(&action)) {
      FHost.SetProgress(progress->Position);
    } else if (std::holds_alternative<TStartWait>(action) ||
               std::holds_alternative<TKeepAlive>(action)) {
      FHost.RestartLinkTimeout();
    } else if (const auto* pause = std::get_if<TPause>(&action)) {
      return Pause(pause->Milliseconds);
    } else if (const auto* message = std::get_if<TShowMessage>(&action)) {
      FHost.ShowMessage(*message);
    } else if (const auto* finished = std::get_if<TFinished>(&action)) {
      return finished->Outcome;
    }
    return std::nullopt;
  }

  template <class TSend>
  std::optional<TTransferOutcome> Send(TSend send) {
    if (FHost.LinkClosed()) {
      return Abandon();
    }
    send();
    return std::nullopt;
  }

  // The device is paced from the arrival of the link's latest datagram, which
  // is no earlier than the answer that accepted the block. The window goes on drawing
  // and handling input meanwhile, so no redraw is left over to delay the next
  // block. Answers that come meanwhile (duplicates, late answers to a resent
  // block) are handled while the transfer ignores them, so none of them can
  // accept the next block.
  std::optional<TTransferOutcome> Pause(int milliseconds) {
    const std::int64_t start =
        std::min(vcl::Clock().Microseconds(), FHost.LastArrivalMicroseconds());
    const std::int64_t end = start + std::int64_t{milliseconds} * 1000;
    for (;;) {
      vcl::Application->ProcessMessages();
      const std::int64_t left = end - vcl::Clock().Microseconds();
      if (left < 1000) {
        break;
      }
      vcl::Application->WaitForMessages(static_cast<int>(left / 1000));
    }
    // The loop waits whole milliseconds; the pace is kept to the microsecond.
    vcl::Clock().SleepUntil(end);
    // An answer that came at the end waits as the link's synchronised
    // delivery; running it posts the report behind it, so a second pass is
    // needed to hand that report over while it is still ignored.
    vcl::Application->ProcessMessages();
    vcl::Application->ProcessMessages();
    if (FHost.LinkClosed()) {
      return Abandon();
    }
    FTransfer.PauseEnded(vcl::Clock().MonotonicSeconds());
    return std::nullopt;
  }

  std::optional<TTransferOutcome> WaitPass() {
    if (FHost.LinkTimedOut()) {
      FTransfer.LinkTimedOut();
      return std::nullopt;
    }
    FTransfer.ClockTick(vcl::Clock().MonotonicSeconds());
    if (FTransfer.HasActions()) {
      return std::nullopt;
    }
    vcl::Application->ProcessMessages();
    if (FHost.LinkClosed()) {
      return Abandon();
    }
    if (!FTransfer.HasActions() && !FHost.LinkTimedOut()) {
      vcl::Application->WaitForMessages(MillisecondsToDeadline());
    }
    return std::nullopt;
  }

  // Messages and the link time-out's timer end the wait earlier.
  int MillisecondsToDeadline() const {
    const std::optional<std::int64_t> deadline = FTransfer.Deadline();
    if (!deadline) {
      return std::numeric_limits<int>::max();
    }
    const std::int64_t left = *deadline * 1000 - vcl::Clock().Milliseconds();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
  }

  TTransferOutcome Abandon() {
    FTransfer.Abandon();
    return TTransferOutcome::Abandoned;
  }

  TBlockTransfer& FTransfer;
  TTransferHost& FHost;
};

}  // namespace

TTransferOutcome RunTransfer(TBlockTransfer& transfer, TTransferHost& host) {
  return TRunner(transfer, host).Run();
}

}  // namespace zarvik::update
