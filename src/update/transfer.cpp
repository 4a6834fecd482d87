#include "zarvik/update/transfer.h"

#include <algorithm>

#include "vcl/forms.h"
#include "zarvik/protocol/state.h"

namespace zarvik::update {

void TBlockTransfer::Start(std::span<const std::uint8_t> buffer, std::int32_t size,
                           TIpv4Address deviceAddress, std::int64_t now) {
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

// Owed answers of a block already accepted: the next block waits for them,
// but not for ever.
void TBlockTransfer::DropLostSends(std::int64_t now) {
  while (!FUnanswered.empty() && now - FUnanswered.front().At > FEvidence.LostAfter()) {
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

void TBlockTransfer::BlockResult(std::uint16_t value, TIpv4Address sender, std::int64_t arrival) {
  FLatest = std::max(FLatest, arrival);
  if (!Running() || sender != FDeviceAddress) {
    return;
  }
  // A refusal is a real one whichever send it answers: the device answers a
  // repeat of the block it has just written with 0.
  if (value != 0 && FBlockSends > 0) {
    Fail(TUpdateFailure::Refused);
    return;
  }
  if (FState == TState::Pausing || FState == TState::Draining) {
    DropLostSends(arrival);
  }
  if (FUnanswered.empty()) {
    TakeUnownedAnswer(arrival);
  } else if (FState == TState::Waiting) {
    TakeAnswerOfWaitedBlock(arrival);
  } else {
    TakeOwedAnswer(arrival);
  }
}

// Every unanswered send is of this block, so the answer accepts it, however
// late: a slow answer to the only send is taken, not thrown away. Sends older
// than any answer, however slow this link was so far, owe none. Answers come
// back in the order of their sends, so one that came as soon as the link
// answers after the latest send is that send's, and the earlier sends' are
// lost; otherwise it is the oldest send's, and the later ones' are owed.
void TBlockTransfer::TakeAnswerOfWaitedBlock(std::int64_t arrival) {
  const std::int64_t longest = std::max(FEvidence.LostAfter(), kFirstLostAnswerMicroseconds);
  while (FUnanswered.size() > 1 && arrival - FUnanswered.front().At > longest) {
    FUnanswered.pop_front();
  }
  const std::int64_t sinceLatest = arrival - FUnanswered.back().At;
  const std::optional<std::int64_t> prompt = FEvidence.PromptWithin();
  if (FUnanswered.size() == 1 || (prompt && sinceLatest <= *prompt)) {
    FEvidence.ExactAnswer(sinceLatest);
    FUnanswered.clear();
  } else {
    FEvidence.AnswerWithin(arrival - FUnanswered.front().At);
    FUnanswered.pop_front();
  }
  NoteAnswer(arrival);
  Accept(arrival);
}

// The answer to a resend of the block accepted last. Once every send is
// answered, the order of the answers gives each send its own, unless the link
// copies answers.
void TBlockTransfer::TakeOwedAnswer(std::int64_t arrival) {
  const TSend owed = FUnanswered.front();
  FUnanswered.pop_front();
  if (FUnanswered.empty() && !FEvidence.Copies()) {
    FEvidence.ExactAnswer(arrival - owed.At);
  } else {
    FEvidence.AnswerWithin(arrival - owed.At);
  }
  NoteAnswer(arrival);
  if (FState == TState::Draining && FUnanswered.empty()) {
    Succeed();
  }
}

// More answers than sends: the link copies them. While the copies of the last
// answer are awaited, this is one of them; otherwise it may copy the answer
// before, which gives the longer lag. One that comes before the second answer
// may be left from an earlier transfer and tells no lag.
void TBlockTransfer::TakeUnownedAnswer(std::int64_t arrival) {
  if (!FLastAnswerAt || !FAnswerBeforeAt) {
    return;
  }
  const bool awaited = FEvidence.Copies() && arrival <= CopiesDrainedAt();
  const std::int64_t original = awaited ? *FLastAnswerAt : *FAnswerBeforeAt;
  FEvidence.CopySeen(arrival - original);
}

void TBlockTransfer::NoteAnswer(std::int64_t arrival) {
  FAnswerBeforeAt = FLastAnswerAt;
  FLastAnswerAt = arrival;
}

std::int64_t TBlockTransfer::CopiesDrainedAt() const {
  return FLastAnswerAt.value_or(0) + FEvidence.CopiesDrainAfter();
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

void TBlockTransfer::StateReport(TIpv4Address sender, std::uint16_t stateWord,
                                 std::int64_t arrival) {
  FLatest = std::max(FLatest, arrival);
  if (!Running() || sender != FDeviceAddress || FBlockSends == 0) {
    return;
  }
  if (ClassifyStateWord(stateWord) != TStateClass::UpdateMode) {
    Fail(TUpdateFailure::LeftUpdateMode);
    return;
  }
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
      if (now < FPauseEnd || !FUnanswered.empty() || now < CopiesDrainedAt()) {
        return;
      }
      if (FNextBlock == FFullBlocks && FShortLength == 0) {
        Drain(now);
      } else {
        SendNextBlock(now);
      }
      return;
    case TState::Waiting:
      if (now - FAliveSince >= FEvidence.LinkTimeout()) {
        Fail(TUpdateFailure::LinkTimedOut);
      } else if (now - FLastSend >= FEvidence.ResendAfter(FBlockSends == 1)) {
        if (FBlockSends >= kMaxSendsPerBlock) {
          Fail(TUpdateFailure::TooManySends);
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
    case TState::Pausing: {
      const std::int64_t ready = std::max(FPauseEnd, CopiesDrainedAt());
      return FUnanswered.empty()
                 ? ready
                 : std::max(ready, FUnanswered.front().At + FEvidence.LostAfter() + 1);
    }
    case TState::Waiting:
      return std::min(FAliveSince + FEvidence.LinkTimeout(),
                      FLastSend + FEvidence.ResendAfter(FBlockSends == 1));
    case TState::Draining:
      return FUnanswered.front().At + FEvidence.LostAfter() + 1;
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

void TBlockTransfer::Fail(TUpdateFailure failure) {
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
