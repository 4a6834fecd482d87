// The block transfer's rules, driven event by event without sockets or sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "vcl/forms.h"
#include "zarvik/protocol/image.h"
#include "zarvik/update/transfer.h"

namespace zarvik::update {
namespace {

constexpr std::uint32_t kDevice = 0x0142A8C0;  // 192.168.66.1
constexpr std::uint32_t kOtherDevice = 0x0242A8C0;
constexpr std::int64_t kStart = 1'700'000'000;

struct TSentBlock {
  std::uint32_t Offset;
  std::uint32_t Length;
  BlockFrame Frame;
};

// Everything the transfer asked for, in order.
struct TTrace {
  std::vector<TSentBlock> Blocks;
  std::vector<int> Progress;
  std::vector<int> Pauses;
  int Waits = 0;
  int KeepAlives = 0;
  int Resets = 0;
  std::vector<TShowMessage> Messages;
  std::optional<TTransferOutcome> Outcome;
  TFailure Failure = TFailure::None;
  // Action kinds in order, for the cases where order matters.
  std::vector<std::size_t> Kinds;
};

void Record(TBlockTransfer& transfer, TTrace& trace) {
  for (const TTransferAction& action : transfer.TakeActions()) {
    trace.Kinds.push_back(action.index());
    if (const auto* block = std::get_if<TSendBlock>(&action)) {
      trace.Blocks.push_back(
          {ReadLe32(&block->Frame[2]), ReadLe32(&block->Frame[6]), block->Frame});
    } else if (const auto* progress = std::get_if<TSetProgress>(&action)) {
      trace.Progress.push_back(progress->Position);
    } else if (const auto* pause = std::get_if<TPause>(&action)) {
      trace.Pauses.push_back(pause->Milliseconds);
    } else if (std::holds_alternative<TStartWait>(action)) {
      ++trace.Waits;
    } else if (std::holds_alternative<TKeepAlive>(action)) {
      ++trace.KeepAlives;
    } else if (std::holds_alternative<TSendReset>(action)) {
      ++trace.Resets;
    } else if (const auto* message = std::get_if<TShowMessage>(&action)) {
      trace.Messages.push_back(*message);
    } else if (const auto* finished = std::get_if<TFinished>(&action)) {
      trace.Outcome = finished->Outcome;
      trace.Failure = finished->Failure;
    }
  }
}

std::vector<std::uint8_t> PatternBuffer() {
  std::vector<std::uint8_t> buffer(kMaxImageSize);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  }
  return buffer;
}

// Starts a transfer and ends the first pause, so that block 0 is out.
class TransferTest : public ::testing::Test {
 protected:
  void Begin(std::int32_t size) {
    FTransfer.Start(FBuffer, size, kDevice, FNow);
    EndPause();
  }
  void EndPause() {
    Record(FTransfer, FTrace);
    FTransfer.PauseEnded(FNow);
    Record(FTransfer, FTrace);
  }
  void Answer(std::uint16_t value, std::uint32_t sender = kDevice) {
    FTransfer.BlockResult(value, sender);
    Record(FTransfer, FTrace);
  }
  // A device that writes every block.
  void AcceptAll() {
    // Far more blocks than any image here has: a transfer that never ends fails.
    constexpr int kMaxBlocks = 10'000;
    for (int block = 0; !FTransfer.Finished(); ++block) {
      ASSERT_LT(block, kMaxBlocks) << "the transfer did not finish";
      Answer(0);
      if (!FTransfer.Finished()) {
        EndPause();
      }
    }
  }
  void Tick(std::int64_t seconds) {
    FTransfer.ClockTick(FNow + seconds);
    Record(FTransfer, FTrace);
  }
  void Report(std::uint16_t stateWord, std::uint32_t sender = kDevice) {
    FTransfer.StateReport(sender, stateWord);
    Record(FTransfer, FTrace);
  }
  void Restart() {
    FTransfer = TBlockTransfer();
    FTrace = TTrace();
  }

  std::vector<std::uint8_t> FBuffer = PatternBuffer();
  std::int64_t FNow = kStart;
  TBlockTransfer FTransfer;
  TTrace FTrace;
};

struct TLayoutCase {
  const char* Name;
  std::int32_t Size;
  std::uint32_t FullBlocks;
  std::uint32_t ShortLength;  // 0: no short block
  std::vector<int> Progress;  // every position set, in order
};

class TransferLayoutTest : public TransferTest,
                           public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(TransferLayoutTest, SendsEveryBlockOnceWithItsOffsetLengthAndData) {
  const TLayoutCase& row = GetParam();
  Begin(row.Size);
  AcceptAll();

  const std::size_t blocks = row.FullBlocks + (row.ShortLength != 0 ? 1 : 0);
  ASSERT_EQ(FTrace.Blocks.size(), blocks);
  for (std::size_t i = 0; i < blocks; ++i) {
    const TSentBlock& block = FTrace.Blocks[i];
    const std::uint32_t offset = static_cast<std::uint32_t>(i * kBlockDataSize);
    EXPECT_EQ(block.Offset, offset) << "block " << i;
    EXPECT_EQ(block.Length, i < row.FullBlocks ? kBlockDataSize : row.ShortLength) << "block " << i;
    EXPECT_EQ(ReadLe16(&block.Frame[0]), kBlockStartMarker);
    EXPECT_EQ(ReadLe16(&block.Frame[1034]), kEndMarker);
    // A short block still carries 1024 bytes: the buffer's bytes behind the image.
    EXPECT_TRUE(
        std::equal(block.Frame.begin() + 10, block.Frame.begin() + 1034, FBuffer.begin() + offset))
        << "block " << i;
  }
  EXPECT_EQ(FTrace.Progress, row.Progress);
  // A pause follows every accepted full block, none the short one.
  EXPECT_EQ(FTrace.Pauses.size(), 1 + row.FullBlocks);
  EXPECT_EQ(FTrace.Resets, 1);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferLayoutTest,
                         ::testing::Values(
                             // Four full blocks, no short one.
                             TLayoutCase{"Four", 4096, 4, 0, {0, 0, 25, 50, 75, 100}},
                             // Only a short block: it moves no progress.
                             TLayoutCase{"Short", 1000, 0, 1000, {0, 100}},
                             // One full block, then a short block of one byte.
                             TLayoutCase{"FullAndOneByte", 1025, 1, 1, {0, 0, 100}},
                             // The smallest image that loads.
                             TLayoutCase{"OneWord", 4, 0, 4, {0, 100}},
                             TLayoutCase{"ThreeBlocks", 2500, 2, 452, {0, 0, 50, 100}}),
                         [](const auto& testCase) { return testCase.param.Name; });

TEST_F(TransferTest, LargestImageEndsWithBlock1023AtProgress99) {
  Begin(static_cast<std::int32_t>(kMaxImageSize));
  AcceptAll();
  ASSERT_EQ(FTrace.Blocks.size(), 1024u);
  EXPECT_EQ(FTrace.Blocks.back().Offset, 1047552u);
  EXPECT_EQ(FTrace.Blocks.back().Length, kBlockDataSize);
  ASSERT_GE(FTrace.Progress.size(), 2u);
  EXPECT_EQ(FTrace.Progress[FTrace.Progress.size() - 2], 99);
  EXPECT_EQ(FTrace.Progress.back(), 100);
}

TEST_F(TransferTest, WithoutAnImageShowsTheMessageAndSendsNothing) {
  FTransfer.Start(FBuffer, 0, kDevice, FNow);
  Record(FTransfer, FTrace);
  EXPECT_TRUE(FTrace.Blocks.empty());
  EXPECT_EQ(FTrace.Resets, 0);
  ASSERT_EQ(FTrace.Messages.size(), 1u);
  EXPECT_EQ(FTrace.Messages[0].Text, u"Не указан файл прошивки");
  EXPECT_EQ(FTrace.Messages[0].Caption, u"Ошибка");
  EXPECT_EQ(FTrace.Messages[0].Flags, vcl::mbIconError);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::NoImage);
}

TEST_F(TransferTest, SuccessRestartsTheDeviceBeforeTellingTheOperator) {
  Begin(1000);
  AcceptAll();
  ASSERT_EQ(FTrace.Messages.size(), 1u);
  EXPECT_EQ(FTrace.Messages[0].Text, u"Запись завершена");
  EXPECT_EQ(FTrace.Messages[0].Caption, u"");
  EXPECT_EQ(FTrace.Messages[0].Flags, vcl::mbIconInformation);
  const std::vector<std::size_t> ending(FTrace.Kinds.end() - 4, FTrace.Kinds.end());
  const std::vector<std::size_t> expected{
      TTransferAction(TSetProgress{}).index(), TTransferAction(TSendReset{}).index(),
      TTransferAction(TShowMessage{}).index(), TTransferAction(TFinished{}).index()};
  EXPECT_EQ(ending, expected);
}

TEST_F(TransferTest, EveryBlockSendStartsAFreshLinkTimeout) {
  Begin(2500);
  AcceptAll();
  EXPECT_EQ(FTrace.Waits, 3);
}

// Full and short blocks alike go out again, unchanged, every 3 whole seconds.
TEST_F(TransferTest, ResendsAfterThreeWholeSecondsWithoutAnAnswer) {
  for (const std::int32_t size : {4096, 1000}) {
    SCOPED_TRACE(size);
    FTransfer = TBlockTransfer();
    FTrace = TTrace();
    Begin(size);
    Tick(2);
    EXPECT_EQ(FTrace.Blocks.size(), 1u);
    Tick(3);
    Tick(5);
    ASSERT_EQ(FTrace.Blocks.size(), 2u);
    EXPECT_EQ(FTrace.Blocks[1].Frame, FTrace.Blocks[0].Frame);
    Tick(6);
    EXPECT_EQ(FTrace.Blocks.size(), 3u);
    EXPECT_FALSE(FTransfer.Finished());
  }
}

// The moment a driver may sleep until: the next resend while a block is
// awaited, none while pausing or after the end.
TEST_F(TransferTest, DeadlineIsTheNextResend) {
  EXPECT_EQ(FTransfer.Deadline(), std::nullopt);
  Begin(2048);
  EXPECT_EQ(FTransfer.Deadline(), kStart + kResendSeconds);
  Tick(kResendSeconds - 1);
  EXPECT_EQ(FTrace.Blocks.size(), 1u);
  Tick(kResendSeconds);
  EXPECT_EQ(FTrace.Blocks.size(), 2u);
  EXPECT_EQ(FTransfer.Deadline(), kStart + 2 * kResendSeconds);
  Answer(0);
  EXPECT_EQ(FTransfer.Deadline(), std::nullopt);
  FNow += kResendSeconds + 1;
  EndPause();
  EXPECT_EQ(FTransfer.Deadline(), FNow + kResendSeconds);
  Answer(0);
  EndPause();
  ASSERT_FALSE(FTransfer.Finished());
  Answer(0);
  EXPECT_TRUE(FTransfer.Finished());
  EXPECT_EQ(FTransfer.Deadline(), std::nullopt);
}

TEST_F(TransferTest, RefusalFailsWithoutRestartingTheDevice) {
  for (const std::uint16_t value : std::initializer_list<std::uint16_t>{1, 0xFFFF, 0x8000}) {
    SCOPED_TRACE(value);
    FTransfer = TBlockTransfer();
    FTrace = TTrace();
    Begin(4096);
    Answer(0);
    EndPause();
    Answer(value);
    EXPECT_EQ(FTrace.Blocks.size(), 2u);
    EXPECT_EQ(FTrace.Resets, 0);
    ASSERT_EQ(FTrace.Messages.size(), 1u);
    EXPECT_EQ(FTrace.Messages[0].Text, u"Сбой записи");
    EXPECT_EQ(FTrace.Messages[0].Caption, u"Ошибка");
    EXPECT_EQ(FTrace.Messages[0].Flags, vcl::mbIconError);
    EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
    EXPECT_EQ(FTrace.Progress.back(), 25) << "the bar keeps its last position";
  }
}

TEST_F(TransferTest, LinkTimeoutFailsAWaitingBlock) {
  Begin(1000);
  FTransfer.LinkTimedOut();
  Record(FTransfer, FTrace);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
  EXPECT_EQ(FTrace.Resets, 0);
}

// The flag may be left over from before; only a block's own wait fails on it.
TEST_F(TransferTest, LinkTimeoutDuringThePauseIsNotAFailure) {
  Begin(4096);
  Answer(0);
  FTransfer.LinkTimedOut();
  EndPause();
  EXPECT_FALSE(FTrace.Outcome.has_value());
  EXPECT_EQ(FTrace.Blocks.size(), 2u);
}

TEST_F(TransferTest, AnswersFromAnotherDeviceAreIgnored) {
  Begin(1000);
  Answer(1, kOtherDevice);
  Answer(0, kOtherDevice);
  EXPECT_FALSE(FTransfer.Finished());
  Answer(0);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
}

// Answers carry no block number: one handled between an accepted block and the
// next send (a duplicate, or a late answer to a resend) must not accept that
// next block.
TEST_F(TransferTest, AnswerBeforeTheNextSendIsNotCountedForIt) {
  Begin(4096);
  Answer(0);
  Answer(0);
  EndPause();
  ASSERT_EQ(FTrace.Blocks.size(), 2u);
  EXPECT_EQ(FTrace.Pauses.size(), 2u) << "block 1 was accepted by the duplicate";
  Answer(0);
  EXPECT_EQ(FTrace.Pauses.size(), 3u);
}

TEST_F(TransferTest, AnswerBeforeTheFirstBlockIsNotCountedForIt) {
  FTransfer.Start(FBuffer, 1000, kDevice, FNow);
  Answer(1);
  EndPause();
  EXPECT_FALSE(FTransfer.Finished());
  ASSERT_EQ(FTrace.Blocks.size(), 1u);
}

TEST_F(TransferTest, NothingHappensAfterTheEnd) {
  Begin(1000);
  Answer(0);
  const TTrace finished = FTrace;
  Answer(1);
  Tick(10);
  FTransfer.LinkTimedOut();
  FTransfer.PauseEnded(FNow + 10);
  Record(FTransfer, FTrace);
  EXPECT_EQ(FTrace.Kinds, finished.Kinds);
}

TEST_F(TransferTest, AbandonDropsWhatWasStillToDo) {
  Begin(4096);
  Answer(0);
  FTransfer.Abandon();
  Record(FTransfer, FTrace);
  FTransfer.PauseEnded(FNow);
  Record(FTransfer, FTrace);
  EXPECT_EQ(FTrace.Blocks.size(), 1u);
  EXPECT_TRUE(FTrace.Messages.empty());
  EXPECT_TRUE(FTransfer.Finished());
}

// Answers carry no block number. Block 0 is resent, its first (late) answer
// accepts it and the answer to the resend passes for block 1, the last one:
// the device's own answer to block 1 is still owed and decides.
class OwedAnswerTest : public TransferTest {
 protected:
  void AcceptLastBlockByTheLateAnswer() {
    Begin(2048);
    FNow += kResendSeconds;
    Tick(0);
    Answer(0);
    EndPause();
    Answer(0);
    EndPause();
    ASSERT_EQ(FTrace.Blocks.size(), 3u);
  }
};

TEST_F(OwedAnswerTest, RefusalOwedForTheLastBlockFailsTheTransfer) {
  AcceptLastBlockByTheLateAnswer();
  EXPECT_EQ(FTrace.Resets, 0) << "no restart while an answer is owed";
  Answer(1);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
  EXPECT_EQ(FTrace.Failure, TFailure::Refused);
  EXPECT_EQ(FTrace.Resets, 0);
  ASSERT_EQ(FTrace.Messages.size(), 1u);
  EXPECT_EQ(FTrace.Messages[0].Text, u"Сбой записи");
}

TEST_F(OwedAnswerTest, AcceptanceOwedForTheLastBlockEndsInTheRestart) {
  AcceptLastBlockByTheLateAnswer();
  Answer(0);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
  EXPECT_EQ(FTrace.Resets, 1);
}

// A lost answer is never coming: once no answer has come for a while, counted
// from the last answer, the device is restarted.
TEST_F(OwedAnswerTest, OwedAnswerThatNeverComesIsAwaitedForABoundedTime) {
  AcceptLastBlockByTheLateAnswer();
  Tick(kOwedAnswerSeconds - 1);
  EXPECT_FALSE(FTransfer.Finished());
  Tick(kOwedAnswerSeconds);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
  EXPECT_EQ(FTrace.Resets, 1);
}

TEST_F(OwedAnswerTest, DeadlineIsTheEndOfTheWaitForOwedAnswers) {
  AcceptLastBlockByTheLateAnswer();
  EXPECT_EQ(FTransfer.Deadline(), FNow + kOwedAnswerSeconds);
  Tick(kOwedAnswerSeconds - 1);
  EXPECT_EQ(FTransfer.Deadline(), FNow + kOwedAnswerSeconds);
  Tick(kOwedAnswerSeconds);
  EXPECT_TRUE(FTransfer.Finished());
  EXPECT_EQ(FTransfer.Deadline(), std::nullopt);
}

// A device that answers 3.5 s late: its answers come as far apart as the
// sends. Block 1 went out at second 4, block 2 (the last) at second 6; the
// answer to block 1 passes for block 2 at second 7, and the refusal of
// block 2 comes at second 10, three whole seconds (2.6 s) later.
TEST_F(TransferTest, RefusalOwedThreeWholeSecondsAfterTheLastAnswerStillFails) {
  Begin(3072);
  FNow += kResendSeconds;
  Tick(0);
  Answer(0);
  FNow += 1;
  EndPause();
  FNow += 2;
  Tick(0);
  Answer(0);
  EndPause();
  FNow += 1;
  Tick(0);
  Answer(0);
  EndPause();
  ASSERT_EQ(FTrace.Blocks.size(), 4u);
  FNow += 3;
  Tick(0);
  EXPECT_EQ(FTrace.Resets, 0) << "no restart while an answer is owed";
  Answer(1);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
  EXPECT_EQ(FTrace.Failure, TFailure::Refused);
  EXPECT_EQ(FTrace.Resets, 0);
}

// Every block's wait, and the wait for the owed answers, restarts the link
// time-out; silence while only owed answers are awaited fails nothing.
TEST_F(OwedAnswerTest, SilenceWhileAnswersAreOwedStillRestartsTheDevice) {
  AcceptLastBlockByTheLateAnswer();
  EXPECT_EQ(FTrace.Waits, 3);
  FTransfer.LinkTimedOut();
  Record(FTransfer, FTrace);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
}

TEST_F(TransferTest, RefusalDuringThePauseFailsBeforeTheNextBlock) {
  Begin(4096);
  Answer(0);
  Answer(1);
  EndPause();
  EXPECT_EQ(FTrace.Blocks.size(), 1u);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
  EXPECT_EQ(FTrace.Failure, TFailure::Refused);
  EXPECT_EQ(FTrace.Resets, 0);
}

struct TReportCase {
  const char* Name;
  std::uint32_t Sender;
  std::uint16_t StateWord;
  int KeepAlives;
  std::optional<TTransferOutcome> Outcome;
};

class StateReportTest : public TransferTest, public ::testing::WithParamInterface<TReportCase> {};

TEST_P(StateReportTest, OnlyThePinnedDeviceInUpdateModeKeepsTheLinkAlive) {
  const TReportCase& row = GetParam();
  for (const bool pausing : {false, true}) {
    SCOPED_TRACE(pausing ? "during the pause" : "while a block waits");
    Restart();
    Begin(4096);
    if (pausing) {
      Answer(0);
    }
    Report(row.StateWord, row.Sender);
    EXPECT_EQ(FTrace.KeepAlives, row.KeepAlives);
    EXPECT_EQ(FTrace.Outcome, row.Outcome);
    EXPECT_EQ(FTrace.Resets, 0);
    if (row.Outcome) {
      EXPECT_EQ(FTrace.Failure, TFailure::LeftUpdateMode);
      ASSERT_EQ(FTrace.Messages.size(), 1u);
      EXPECT_EQ(FTrace.Messages[0].Text, u"Сбой записи");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, StateReportTest,
    ::testing::Values(
        // Update mode, three blocks written.
        TReportCase{"PinnedInUpdateMode", kDevice, 0x8003, 1, std::nullopt},
        // The device restarted into working mode.
        TReportCase{"PinnedInWorkingMode", kDevice, 0x0001, 0, TTransferOutcome::Failed},
        // A console word, although its bit 15 is set.
        TReportCase{"PinnedAsConsole", kDevice, 0xAB54, 0, TTransferOutcome::Failed},
        TReportCase{"PinnedAsRepeater", kDevice, 0x4000, 0, TTransferOutcome::Failed},
        // A console that reports every second keeps nothing alive.
        TReportCase{"OtherInUpdateMode", kOtherDevice, 0x8000, 0, std::nullopt},
        TReportCase{"OtherInWorkingMode", kOtherDevice, 0x0000, 0, std::nullopt}),
    [](const auto& testCase) { return testCase.param.Name; });

// Reports queued before the first block belong to the time before the erase.
TEST_F(TransferTest, ReportBeforeTheFirstSendChangesNothing) {
  FTransfer.Start(FBuffer, 4096, kDevice, FNow);
  Report(0x0000);
  EndPause();
  EXPECT_FALSE(FTransfer.Finished());
  EXPECT_EQ(FTrace.Blocks.size(), 1u);
}

// A device that keeps reporting but never answers gets each block a bounded
// number of times, full and short blocks alike.
TEST_F(TransferTest, UnansweredBlockFailsAfterTheLastAllowedSend) {
  for (const std::int32_t size : {4096, 1000}) {
    SCOPED_TRACE(size);
    Restart();
    Begin(size);
    std::int64_t seconds = 0;
    while (!FTransfer.Finished() && seconds < 100 * kResendSeconds) {
      seconds += kResendSeconds;
      Report(0x8000);
      Tick(seconds);
    }
    EXPECT_EQ(FTrace.Blocks.size(), kMaxSendsPerBlock);
    EXPECT_EQ(seconds, kMaxSendsPerBlock * kResendSeconds);
    EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
    EXPECT_EQ(FTrace.Failure, TFailure::TooManySends);
    EXPECT_EQ(FTrace.Resets, 0);
  }
}

// Each block has its own count: resends of earlier blocks use up nothing.
TEST_F(TransferTest, SendBoundIsPerBlock) {
  Begin(4096);
  std::int64_t seconds = 0;
  for (std::uint32_t resend = 1; resend < kMaxSendsPerBlock; ++resend) {
    seconds += kResendSeconds;
    Tick(seconds);
  }
  Answer(0);
  FNow += seconds;
  EndPause();
  for (std::uint32_t resend = 1; resend < kMaxSendsPerBlock; ++resend) {
    Tick(resend * kResendSeconds);
  }
  EXPECT_FALSE(FTransfer.Finished());
  EXPECT_EQ(FTrace.Blocks.size(), 2 * kMaxSendsPerBlock);
}

}  // namespace
}  // namespace zarvik::update
