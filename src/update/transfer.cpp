/*
 * Writes a firmware image to one device block by block, as a state machine that does no input or
 * output itself. Block results, state reports and ticks change the state and queue actions, which
 * the owner takes with TakeActions and carries out; Deadline says when Tick is next needed. Blocks
 * alternate between Pausing and Waiting, and Draining collects answers still owed before the
 * reset. A result comes without a block number, so FUnanswered matches results to sends, oldest
 * first.
 */
#include "zarvik/update/transfer.h"

#include <algorithm>

#include "vcl/forms.h"
#include "zarvik/protocol/state.h"

namespace zarvik::update {

void TBlockTransfer::Start(std::span<const std::uint8_t> buffer, std::int32_t size,
                           std::uint32_t deviceAddress, std::int64_t now) {
  FLatest = now;
  if (size <= 0) {
    FActions.push_back(TShowMessage{u"Не указан файл прошивки", u"Ошибка", vcl::mbIconError});
    Finish(TTransferOutcome::NoImage);
    return;
  }
  FBuffer = buffer;
  FDeviceAddress = deviceAddress;
  FFullBlocks = static_cast<std::uint32_t>(static_cast<std::size_t>(size) / kBlockDataSize);
  FShortLength = static_cast<std::uint32_t>(static_cast<std::size_t>(size) % kBlockDataSize);
  FNextBlock = 0;
  FActions.push_back(TSetProgress{0});
  // Nothing is sent here: the pause ends at once, so the first Tick sends block 0.
  FState = TState::Pausing;
  FPauseEnd = now;
}

bool TBlockTransfer::Running() const {
  return FState == TState::Pausing || FState == TState::Waiting || FState == TState::Draining;
}

std::uint32_t TBlockTransfer::BytesAccepted() const {
  const std::uint32_t full = std::min(FNextBlock, FFullBlocks);
  std::uint32_t bytes = full * static_cast<std::uint32_t>(kBlockDataSize);
  // FNextBlock passes FFullBlocks only when the short block is accepted: with 3 full blocks, a
  // count of 4 means three full ones plus FShortLength.
  if (FNextBlock > FFullBlocks) {
    bytes += FShortLength;
  }
  return bytes;
}

std::optional<std::int64_t> TBlockTransfer::WaitingSince() const {
  if (FState != TState::Waiting) {
    return std::nullopt;
  }
  return FFirstSend;
}

std::int64_t TBlockTransfer::LostAfter() const {
  if (!FSlowestAnswer) {
    return kFirstLostAnswerMicroseconds;
  }
  // The added margin decides while the slowest answer is shorter than the margin; beyond that,
  // doubling does.
  return std::max(2 * *FSlowestAnswer, *FSlowestAnswer + kLateMarginMicroseconds);
}

void TBlockTransfer::DropLostSends(std::int64_t now) {
  // Sends are queued in time order, so looking at the front is enough. One exactly LostAfter old
  // is still kept.
  while (!FUnanswered.empty() && now - FUnanswered.front().At > LostAfter()) {
    FUnanswered.pop_front();
  }
}

void TBlockTransfer::SendNextBlock(std::int64_t now) {
  FBlockOffset = FNextBlock * static_cast<std::uint32_t>(kBlockDataSize);
  const bool shortBlock = SendingShortBlock();
  FillBlockFrame(FFrame, FBlockOffset, shortBlock ? FShortLength : kBlockDataSize,
                 &FBuffer[FBlockOffset]);
  FBlockSends = 0;
  FFirstSend = now;
  SendFrame(now);
  // Shows the share done before this block: block 3 of 8 gives 37. An image smaller than one block
  // has FFullBlocks 0, which this test keeps out of the division.
  if (!shortBlock) {
    FActions.push_back(TSetProgress{static_cast<int>(FNextBlock * 100 / FFullBlocks)});
  }
  // A new block restarts the link time-out; a resend does not, as SendFrame leaves this field
  // alone.
  FAliveSince = now;
  FActions.push_back(TLinkAlive{});
  FState = TState::Waiting;
}

void TBlockTransfer::SendFrame(std::int64_t now) {
  FActions.push_back(TSendBlock{FFrame});
  ++FBlockSends;
  FLastSend = now;
  FUnanswered.push_back({FNextBlock, now});
}

void TBlockTransfer::BlockResult(std::uint16_t value, std::uint32_t sender, std::int64_t arrival) {
  FLatest = std::max(FLatest, arrival);
  if (!Running() || sender != FDeviceAddress) {
    return;
  }
  // A refusal is a real one whichever send it answers: the device answers a
  // repeat of the block it has just written with 0.
  if (value != 0 && FBlockSends > 0) {
    Fail(TFailure::Refused);
    return;
  }
  DropLostSends(arrival);
  // None waiting: an answer from before the first block, or a duplicate.
  if (FUnanswered.empty()) {
    if (FState == TState::Draining) {
      Succeed();
    }
    return;
  }
  const TSend answered = FUnanswered.front();
  // Timed only when it can answer no other send.
  if (FUnanswered.size() == 1) {
    FSlowestAnswer = std::max(FSlowestAnswer.value_or(0), arrival - answered.At);
  }
  FUnanswered.pop_front();
  // An answer matched during Pausing only shortens the queue; it cannot accept a block.
  if (FState == TState::Waiting && answered.Block == FNextBlock) {
    Accept(arrival);
  } else if (FState == TState::Draining && FUnanswered.empty()) {
    Succeed();
  }
}

void TBlockTransfer::Accept(std::int64_t arrival) {
  const bool shortBlock = SendingShortBlock();
  ++FNextBlock;
  if (shortBlock) {
    Drain(arrival);
    return;
  }
  FState = TState::Pausing;
  // Counted from the arrival, so a result handled late does not stretch the pause.
  FPauseEnd = arrival + kPauseAfterBlockMicroseconds;
}

// Answers still owed may be refusals; the restart waits for them, or for the
// time after which they can no longer come.
void TBlockTransfer::Drain(std::int64_t now) {
  DropLostSends(now);
  if (FUnanswered.empty()) {
    Succeed();
    return;
  }
  FState = TState::Draining;
}

void TBlockTransfer::StateReport(std::uint32_t sender, std::uint16_t stateWord,
                                 std::int64_t arrival) {
  FLatest = std::max(FLatest, arrival);
  if (!Running() || sender != FDeviceAddress || FBlockSends == 0) {
    return;
  }
  if (ClassifyStateWord(stateWord) != TStateClass::UpdateMode) {
    // FAliveSince is not renewed, so a device that stays in another state runs into the link
    // time-out, and this flag then names the failure. A later update-mode report clears it.
    FOtherStateReported = true;
    return;
  }
  FOtherStateReported = false;
  FAliveSince = std::max(FAliveSince, arrival);
  FActions.push_back(TLinkAlive{});
}

// The short block is resent on the same rule as a full one: without it one lost
// datagram would leave the transfer waiting for ever while the device reports.
void TBlockTransfer::Tick(std::int64_t now) {
  FLatest = std::max(FLatest, now);
  switch (FState) {
    case TState::Pausing:
      DropLostSends(now);
      // The next block also waits until no send is unanswered; otherwise a late answer to a resend
      // of the previous block could be taken for its own.
      if (now < FPauseEnd || !FUnanswered.empty()) {
        return;
      }
      // Reached when the image is a whole number of blocks; a short block enters Drain from Accept
      // instead.
      if (FNextBlock == FFullBlocks && FShortLength == 0) {
        Drain(now);
      } else {
        SendNextBlock(now);
      }
      return;
    case TState::Waiting:
      // Tested before the resend, so when both are due the transfer fails without sending again.
      if (now - FAliveSince >= kLinkTimeoutMicroseconds) {
        Fail(FOtherStateReported ? TFailure::LeftUpdateMode : TFailure::LinkTimedOut);
      } else if (now - FLastSend >= kResendMicroseconds) {
        if (FBlockSends >= kMaxSendsPerBlock) {
          Fail(TFailure::TooManySends);
        } else {
          SendFrame(now);
        }
      }
      return;
    case TState::Draining:
      Drain(now);
      return;
    case TState::Idle:
    case TState::Finished:
      return;
  }
}

// Never before the latest event: what is due at once is due then.
std::optional<std::int64_t> TBlockTransfer::Deadline() const {
  const std::optional<std::int64_t> deadline = NextWork();
  if (!deadline) {
    return std::nullopt;
  }
  return std::max(*deadline, FLatest);
}

std::optional<std::int64_t> TBlockTransfer::NextWork() const {
  switch (FState) {
    case TState::Pausing:
      // One microsecond past the limit, because DropLostSends keeps a send that is exactly at it:
      // sent at 1000 with a limit of 500, it is dropped at 1501.
      return FUnanswered.empty() ? FPauseEnd
                                 : std::max(FPauseEnd, FUnanswered.front().At + LostAfter() + 1);
    case TState::Waiting:
      return std::min(FAliveSince + kLinkTimeoutMicroseconds, FLastSend + kResendMicroseconds);
    case TState::Draining:
      // Draining is entered only with a send unanswered and left when the last one goes, so
      // front() is valid.
      return FUnanswered.front().At + LostAfter() + 1;
    case TState::Idle:
    case TState::Finished:
      break;
  }
  return std::nullopt;
}

void TBlockTransfer::Abandon() {
  // Sends not yet taken are discarded too, and no TFinished is queued.
  FActions.clear();
  FState = TState::Finished;
}

void TBlockTransfer::Succeed() {
  FActions.push_back(TSetProgress{100});
  FActions.push_back(TSendReset{});
  FActions.push_back(TShowMessage{u"Запись завершена", u"", vcl::mbIconInformation});
  Finish(TTransferOutcome::Written);
}

void TBlockTransfer::Fail(TFailure failure) {
  FFailure = failure;
  FActions.push_back(TShowMessage{u"Сбой записи", u"Ошибка", vcl::mbIconError});
  Finish(TTransferOutcome::Failed);
}

void TBlockTransfer::Finish(TTransferOutcome outcome) {
  // Queued behind the other actions, since an owner that stops at it, as TRunner does, would drop
  // whatever followed.
  FActions.push_back(TFinished{outcome, FFailure});
  FState = TState::Finished;
}

std::vector<TTransferAction> TBlockTransfer::TakeActions() {
  std::vector<TTransferAction> actions;
  // Leaves FActions empty, so events handled while the caller works through this list queue into a
  // fresh one.
  actions.swap(FActions);
  return actions;
}

}  // namespace zarvik::update
