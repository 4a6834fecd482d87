#include "zarvik/update/transfer.h"

#include "vcl/forms.h"
#include "zarvik/protocol/state.h"

namespace zarvik::update {

void TBlockTransfer::Start(std::span<const std::uint8_t> buffer, std::int32_t size,
                           std::uint32_t deviceAddress, std::int64_t now) {
  FNow = now;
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
  FSends = 0;
  FAnswers = 0;
  FActions.push_back(TSetProgress{0});
  // Answers already queued before the first block must not count for it either.
  FState = TState::Pausing;
  FActions.push_back(TPause{0});
}

bool TBlockTransfer::Running() const {
  return FState == TState::Pausing || FState == TState::Waiting || FState == TState::Draining;
}

void TBlockTransfer::PauseEnded(std::int64_t now) {
  FNow = now;
  if (FState != TState::Pausing) {
    return;
  }
  if (FNextBlock == FFullBlocks && FShortLength == 0) {
    Drain();
    return;
  }
  SendNextBlock();
}

void TBlockTransfer::SendNextBlock() {
  const std::uint32_t offset = FNextBlock * static_cast<std::uint32_t>(kBlockDataSize);
  const bool shortBlock = SendingShortBlock();
  FillBlockFrame(FFrame, offset, shortBlock ? FShortLength : kBlockDataSize, &FBuffer[offset]);
  FBlockSends = 0;
  SendFrame();
  if (!shortBlock) {
    FActions.push_back(TSetProgress{static_cast<int>(FNextBlock * 100 / FFullBlocks)});
  }
  FActions.push_back(TStartWait{});
  FState = TState::Waiting;
}

void TBlockTransfer::SendFrame() {
  FActions.push_back(TSendBlock{FFrame});
  ++FBlockSends;
  ++FSends;
  FWaitSince = FNow;
}

void TBlockTransfer::BlockResult(std::uint16_t value, std::uint32_t sender) {
  // Before the first send an answer belongs to an earlier transfer.
  if (!Running() || sender != FDeviceAddress || FSends == 0) {
    return;
  }
  ++FAnswers;
  // A device answers a repeat of the block it has just written with 0, so a
  // refusal is a real one whichever send it answers.
  if (value != 0) {
    Fail(TFailure::Refused);
    return;
  }
  if (FState == TState::Waiting) {
    Accept();
  } else if (FState == TState::Draining) {
    FWaitSince = FNow;
    if (AnswersOwed() == 0) {
      Succeed();
    }
  }
}

void TBlockTransfer::Accept() {
  const bool shortBlock = SendingShortBlock();
  ++FNextBlock;
  if (shortBlock) {
    Drain();
    return;
  }
  FState = TState::Pausing;
  FActions.push_back(TPause{kPauseAfterBlockMilliseconds});
}

// The acceptance of the last block may have been a late answer to an earlier
// send; the device's own answer to it may still be a refusal.
void TBlockTransfer::Drain() {
  if (AnswersOwed() == 0) {
    Succeed();
    return;
  }
  FState = TState::Draining;
  FWaitSince = FNow;
  FActions.push_back(TStartWait{});
}

void TBlockTransfer::StateReport(std::uint32_t sender, std::uint16_t stateWord) {
  if (!Running() || sender != FDeviceAddress || FSends == 0) {
    return;
  }
  if (ClassifyStateWord(stateWord) != TStateClass::UpdateMode) {
    Fail(TFailure::LeftUpdateMode);
    return;
  }
  FActions.push_back(TKeepAlive{});
}

// Silence while the owed answers are awaited ends the wait for them: every
// block was accepted and no refusal came.
void TBlockTransfer::LinkTimedOut() {
  if (FState == TState::Waiting) {
    Fail(TFailure::LinkTimedOut);
  } else if (FState == TState::Draining) {
    Succeed();
  }
}

// The short block is resent on the same rule: without it one lost datagram
// would leave the transfer waiting for ever while the device keeps reporting.
void TBlockTransfer::ClockTick(std::int64_t now) {
  FNow = now;
  const std::optional<std::int64_t> deadline = Deadline();
  if (!deadline || now < *deadline) {
    return;
  }
  if (FState == TState::Draining) {
    Succeed();
  } else if (FBlockSends >= kMaxSendsPerBlock) {
    Fail(TFailure::TooManySends);
  } else {
    SendFrame();
  }
}

std::optional<std::int64_t> TBlockTransfer::Deadline() const {
  if (FState == TState::Waiting) {
    return FWaitSince + kResendSeconds;
  }
  if (FState == TState::Draining) {
    return FWaitSince + kOwedAnswerSeconds;
  }
  return std::nullopt;
}

void TBlockTransfer::Abandon() {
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
  FActions.push_back(TFinished{outcome, FFailure});
  FState = TState::Finished;
}

std::vector<TTransferAction> TBlockTransfer::TakeActions() {
  std::vector<TTransferAction> actions;
  actions.swap(FActions);
  return actions;
}

}  // namespace zarvik::update
