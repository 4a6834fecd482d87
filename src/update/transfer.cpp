#include "zarvik/update/transfer.h"

#include "vcl/forms.h"

namespace zarvik::update {

void TBlockTransfer::Start(std::span<const std::uint8_t> buffer, std::int32_t size,
                           std::uint32_t deviceAddress, std::int64_t now) {
  (void)now;
  if (size <= 0) {
    FActions.push_back(TShowMessage{u"Не указан файл прошивки", u"Ошибка", vcl::mbIconError});
    Finish(TTransferOutcome::NoImage);
    return;
  }
  FBuffer = buffer;
  FDeviceAddress = deviceAddress;
  FFullBlocks = static_cast<std::uint32_t>(size) / kBlockDataSize;
  FShortLength = static_cast<std::uint32_t>(size) % kBlockDataSize;
  FNextBlock = 0;
  FActions.push_back(TSetProgress{0});
  // Answers already queued before the first block must not count for it either.
  FState = TState::Pausing;
  FActions.push_back(TPause{0});
}

void TBlockTransfer::PauseEnded(std::int64_t now) {
  if (FState != TState::Pausing) {
    return;
  }
  if (FNextBlock == FFullBlocks && FShortLength == 0) {
    Succeed();
    return;
  }
  SendNextBlock(now);
}

void TBlockTransfer::SendNextBlock(std::int64_t now) {
  const std::uint32_t offset = FNextBlock * static_cast<std::uint32_t>(kBlockDataSize);
  const bool shortBlock = SendingShortBlock();
  FillBlockFrame(FFrame, offset, shortBlock ? FShortLength : kBlockDataSize, &FBuffer[offset]);
  FActions.push_back(TSendBlock{FFrame});
  if (!shortBlock) {
    FActions.push_back(TSetProgress{static_cast<int>(FNextBlock * 100 / FFullBlocks)});
  }
  FActions.push_back(TStartWait{});
  FSentAt = now;
  FState = TState::Waiting;
}

void TBlockTransfer::BlockResult(std::uint16_t value, std::uint32_t sender) {
  if (FState != TState::Waiting || sender != FDeviceAddress) {
    return;
  }
  if (value != 0) {
    Fail();
    return;
  }
  Accept();
}

void TBlockTransfer::Accept() {
  const bool shortBlock = SendingShortBlock();
  ++FNextBlock;
  if (shortBlock) {
    Succeed();
    return;
  }
  FState = TState::Pausing;
  FActions.push_back(TPause{kPauseAfterBlockMilliseconds});
}

void TBlockTransfer::LinkTimedOut() {
  if (FState == TState::Waiting) {
    Fail();
  }
}

// The short block is resent on the same rule: without it one lost datagram
// would leave the transfer waiting for ever while the device keeps reporting.
void TBlockTransfer::ClockTick(std::int64_t now) {
  if (FState == TState::Waiting && now - FSentAt >= kResendSeconds) {
    FActions.push_back(TSendBlock{FFrame});
    FSentAt = now;
  }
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

void TBlockTransfer::Fail() {
  FActions.push_back(TShowMessage{u"Сбой записи", u"Ошибка", vcl::mbIconError});
  Finish(TTransferOutcome::Failed);
}

void TBlockTransfer::Finish(TTransferOutcome outcome) {
  FActions.push_back(TFinished{outcome});
  FState = TState::Finished;
}

std::vector<TTransferAction> TBlockTransfer::TakeActions() {
  std::vector<TTransferAction> actions;
  actions.swap(FActions);
  return actions;
}

}  // namespace zarvik::update
