// The block transfer's rules, driven event by event on a driven microsecond
// clock, without sockets or sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include "vcl/forms.h"
#include "zarvik/protocol/image.h"
#include "zarvik/update/transfer.h"

namespace zarvik::update {
namespace {

constexpr TIpv4Address kDevice(0x0142A8C0);  // 192.168.66.1
constexpr TIpv4Address kOtherDevice(0x0242A8C0);
constexpr std::int64_t kMillisecond = 1'000;
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kStart = 1'000 * kSecond;
// Update mode with three blocks written, and working mode.
constexpr std::uint16_t kUpdateMode = 0x8003;
constexpr std::uint16_t kWorkingMode = 0x0001;

struct TSentBlock {
  std::uint32_t Offset;
  std::uint32_t Length;
  BlockFrame Frame;
  std::int64_t At;
};

// Everything the transfer asked for, in order.
struct TTrace {
  std::vector<TSentBlock> Blocks;
  std::vector<int> Progress;
  int LinkAlives = 0;
  std::vector<std::int64_t> Resets;
  std::vector<TShowMessage> Messages;
  std::optional<TTransferOutcome> Outcome;
  TUpdateFailure Failure = TUpdateFailure::None;
  std::int64_t FinishedAt = 0;
  // Action kinds in order, for the cases where order matters.
  std::vector<std::size_t> Kinds;
};

// Table rows print as their names.
template <class TCase>
requires requires(const TCase& row) {
  row.Name;
}
void PrintTo(const TCase& row, std::ostream* out) {
  *out << row.Name;
}

std::vector<std::uint8_t> PatternBuffer() {
  std::vector<std::uint8_t> buffer(kMaxImageSize);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  }
  return buffer;
}

std::uint32_t BlockCount(std::int32_t size) {
  return static_cast<std::uint32_t>((static_cast<std::size_t>(size) + kBlockDataSize - 1) /
                                    kBlockDataSize);
}

// A device at the far end of a link: it stores every block that reaches it
// and answers it with 0 `AnswerDelay` after the send; with `Reports` it
// reports update mode every second, and these reports always come, so that
// the link never times out.
struct TLinkPlan {
  std::int64_t AnswerDelay = 10 * kMillisecond;
  bool Reports = false;
  // Datagrams lost on the way, by their number in their direction, from 0.
  std::set<int> LostSends;
  std::set<int> LostAnswers;
  // Besides, every block and answer is lost when the generator's next number
  // is a multiple of this (0: none).
  unsigned LossOneIn = 0;
  unsigned Seed = 1;
  // Every answer comes again this much later, as from a repeater that forwards twice.
  std::optional<std::int64_t> CopyDelay;
  // Blocks whose answers take longer than the rest (a slow sector erase), and how long.
  std::map<std::uint32_t, std::int64_t> SlowBlocks;
  // An answer left from an earlier transfer, and when it comes after the start.
  std::optional<std::int64_t> LeftOverAt;
};

class TransferTest : public ::testing::Test {
 protected:
  // Starts the transfer at kStart; block 0 goes out at the first tick.
  void Begin(std::int32_t size) {
    FTransfer.Start(FBuffer, size, kDevice, kStart);
    Record();
    TickAt(kStart);
  }
  void TickAt(std::int64_t now) {
    FNow = now;
    FTransfer.Tick(now);
    Record();
  }
  // Ticks at every deadline up to `until`, as the transfer's owner does.
  void RunUntil(std::int64_t until) {
    for (int ticks = 0; ticks < 100'000; ++ticks) {
      const std::optional<std::int64_t> deadline = FTransfer.Deadline();
      if (!deadline || *deadline > until) {
        FNow = until;
        return;
      }
      TickAt(std::max(*deadline, FNow));
    }
    FAIL() << "the transfer asks for ticks without end";
  }
  void Answer(std::uint16_t value, std::int64_t arrival, TIpv4Address sender = kDevice) {
    RunUntil(arrival);
    FTransfer.BlockResult(value, sender, arrival);
    Record();
  }
  void Report(std::uint16_t stateWord, std::int64_t arrival, TIpv4Address sender = kDevice) {
    RunUntil(arrival);
    FTransfer.StateReport(sender, stateWord, arrival);
    Record();
  }
  // Update-mode reports of the device every second in (from, to].
  void ReportEverySecond(std::int64_t from, std::int64_t to) {
    for (std::int64_t at = from + kSecond; at <= to; at += kSecond) {
      Report(kUpdateMode, at);
    }
  }
  void Record() {
    for (const TTransferAction& action : FTransfer.TakeActions()) {
      FTrace.Kinds.push_back(action.index());
      if (const auto* block = std::get_if<TSendBlock>(&action)) {
        FTrace.Blocks.push_back(
            {ReadLe32(&block->Frame[2]), ReadLe32(&block->Frame[6]), block->Frame, FNow});
      } else if (const auto* progress = std::get_if<TSetProgress>(&action)) {
        FTrace.Progress.push_back(progress->Position);
      } else if (std::holds_alternative<TLinkAlive>(action)) {
        ++FTrace.LinkAlives;
      } else if (std::holds_alternative<TSendReset>(action)) {
        FTrace.Resets.push_back(FNow);
      } else if (const auto* message = std::get_if<TShowMessage>(&action)) {
        FTrace.Messages.push_back(*message);
      } else if (const auto* finished = std::get_if<TFinished>(&action)) {
        FTrace.Outcome = finished->Outcome;
        FTrace.Failure = finished->Failure;
        FTrace.FinishedAt = FNow;
      }
    }
  }
  void Restart() {
    FTransfer = TBlockTransfer();
    FTrace = TTrace();
    FNow = kStart;
  }

  // Runs the transfer of `size` bytes against the device of `plan` to its
  // end. Checks all along that no block counts as accepted before an answer
  // to one of its own sends has come.
  void Simulate(std::int32_t size, const TLinkPlan& plan) {
    std::minstd_rand random(plan.Seed);
    const auto randomlyLost = [&] { return plan.LossOneIn != 0 && random() % plan.LossOneIn == 0; };
    FStored.assign(FBuffer.size(), 0);
    FStoredBlocks.clear();
    std::set<std::uint32_t> answeredBlocks;
    // Answers on their way, by arrival: the block whose send they answer.
    std::multimap<std::int64_t, std::uint32_t> answers;
    std::size_t received = 0;
    int answerNumber = 0;
    std::int64_t nextReport = kStart + kSecond;
    std::uint32_t checkedBlocks = 0;
    if (plan.LeftOverAt) {
      answers.emplace(kStart + *plan.LeftOverAt, std::numeric_limits<std::uint32_t>::max());
    }
    Begin(size);
    for (int events = 0; !FTransfer.Finished(); ++events) {
      if (events == 1'000'000) {
        FAIL() << "the transfer asks for ticks without end";
      }
      for (; received < FTrace.Blocks.size(); ++received) {
        const TSentBlock& sent = FTrace.Blocks[received];
        if (plan.LostSends.contains(static_cast<int>(received)) || randomlyLost()) {
          continue;
        }
        std::copy(sent.Frame.begin() + 10, sent.Frame.begin() + 10 + sent.Length,
                  FStored.begin() + sent.Offset);
        FStoredBlocks.insert(sent.Offset / 1024);
        const int number = answerNumber++;
        const std::uint32_t block = sent.Offset / 1024;
        const auto slow = plan.SlowBlocks.find(block);
        const std::int64_t arrival =
            sent.At + (slow != plan.SlowBlocks.end() ? slow->second : plan.AnswerDelay);
        if (!plan.LostAnswers.contains(number) && !randomlyLost()) {
          answers.emplace(arrival, block);
        }
        if (plan.CopyDelay) {
          answers.emplace(arrival + *plan.CopyDelay, block);
        }
      }
      const std::optional<std::int64_t> deadline = FTransfer.Deadline();
      std::optional<std::int64_t> event;
      if (!answers.empty()) {
        event = answers.begin()->first;
      }
      if (plan.Reports && (!event || nextReport < *event)) {
        event = nextReport;
      }
      if (!deadline && !event) {
        FAIL() << "the transfer waits with nothing to wait for";
      }
      if (FNow - kStart > 3600 * kSecond) {
        FAIL() << "the transfer did not end within an hour";
      }
      // What the loop already holds is handled before a tick due at the same time.
      if (event && (!deadline || *event <= *deadline)) {
        FNow = *event;
        if (!answers.empty() && answers.begin()->first == *event) {
          answeredBlocks.insert(answers.begin()->second);
          answers.erase(answers.begin());
          FTransfer.BlockResult(0, kDevice, FNow);
        } else {
          nextReport += kSecond;
          FTransfer.StateReport(kDevice, kUpdateMode, FNow);
        }
        Record();
      } else {
        TickAt(*deadline);
      }
      for (; checkedBlocks < BlockCount(static_cast<std::int32_t>(FTransfer.BytesAccepted()));
           ++checkedBlocks) {
        EXPECT_TRUE(answeredBlocks.contains(checkedBlocks))
            << "block " << checkedBlocks << " accepted at " << FNow - kStart
            << " us before any answer to its own sends";
      }
    }
  }
  // The device holds the image, byte for byte.
  void ExpectDeviceHoldsTheImage(std::int32_t size) {
    for (std::uint32_t block = 0; block < BlockCount(size); ++block) {
      EXPECT_TRUE(FStoredBlocks.contains(block)) << "block " << block << " never reached it";
    }
    EXPECT_TRUE(std::equal(FBuffer.begin(), FBuffer.begin() + size, FStored.begin()));
  }
  int SendsOf(std::uint32_t offset) const {
    return static_cast<int>(
        std::count_if(FTrace.Blocks.begin(), FTrace.Blocks.end(),
                      [offset](const auto& block) { return block.Offset == offset; }));
  }

  std::vector<std::uint8_t> FBuffer = PatternBuffer();
  std::int64_t FNow = kStart;
  TBlockTransfer FTransfer;
  TTrace FTrace;
  std::vector<std::uint8_t> FStored;
  std::set<std::uint32_t> FStoredBlocks;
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

// A device that answers every block 10 ms after its send.
TEST_P(TransferLayoutTest, SendsEveryBlockOnceWithItsOffsetLengthAndData) {
  const TLayoutCase& row = GetParam();
  Simulate(row.Size, TLinkPlan{});

  const std::size_t blocks = row.FullBlocks + (row.ShortLength != 0 ? 1 : 0);
  ASSERT_EQ(FTrace.Blocks.size(), blocks);
  for (std::size_t i = 0; i < blocks; ++i) {
    const TSentBlock& block = FTrace.Blocks[i];
    const std::uint32_t offset = static_cast<std::uint32_t>(i * 1024);
    EXPECT_EQ(block.Offset, offset) << "block " << i;
    EXPECT_EQ(block.Length, i < row.FullBlocks ? 1024 : row.ShortLength) << "block " << i;
    EXPECT_EQ(ReadLe16(&block.Frame[0]), 0x54AA);
    EXPECT_EQ(ReadLe16(&block.Frame[1034]), 0xADDE);
    // A short block still carries 1024 bytes: the buffer's bytes behind the image.
    EXPECT_TRUE(
        std::equal(block.Frame.begin() + 10, block.Frame.begin() + 1034, FBuffer.begin() + offset))
        << "block " << i;
    // Each block goes out 50 ms after the answer to the one before.
    if (i > 0) {
      EXPECT_EQ(block.At, FTrace.Blocks[i - 1].At + 10 * kMillisecond + 50 * kMillisecond)
          << "block " << i;
    }
  }
  EXPECT_EQ(FTrace.Progress, row.Progress);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
  // A full last block is paced like the others; after a short one the restart comes at once.
  const std::int64_t lastAnswer = FTrace.Blocks.back().At + 10 * kMillisecond;
  EXPECT_EQ(FTrace.Resets,
            std::vector<std::int64_t>{lastAnswer + (row.ShortLength == 0 ? 50 * kMillisecond : 0)});
  ExpectDeviceHoldsTheImage(row.Size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferLayoutTest,
                         ::testing::Values(
                             // Four full blocks, no short one.
                             TLayoutCase{"Four", 4096, 4, 0, {0, 0, 25, 50, 75, 100}},
                             // Only a short block: it moves no progress.
                             TLayoutCase{"Short", 1000, 0, 1000, {0, 100}},
                             // One full block, then a short block of one byte.
                             TLayoutCase{"FullAndOneByte", 1025, 1, 1, {0, 0, 100}},
                             TLayoutCase{"ThreeBlocks", 2500, 2, 452, {0, 0, 50, 100}}),
                         [](const auto& testCase) { return testCase.param.Name; });

TEST_F(TransferTest, LargestImageEndsWithBlockAtOffset1047552AtProgress99) {
  Simulate(1'048'576, TLinkPlan{});
  ASSERT_EQ(FTrace.Blocks.size(), 1024u);
  EXPECT_EQ(FTrace.Blocks.back().Offset, 1'047'552u);
  EXPECT_EQ(FTrace.Blocks.back().Length, 1024u);
  ASSERT_GE(FTrace.Progress.size(), 2u);
  EXPECT_EQ(FTrace.Progress[FTrace.Progress.size() - 2], 99);
  EXPECT_EQ(FTrace.Progress.back(), 100);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
}

TEST_F(TransferTest, ShortImageIsOneBlockOnTheWholeFrame) {
  Begin(1000);
  ASSERT_EQ(FTrace.Blocks.size(), 1u);
  EXPECT_EQ(FTrace.Blocks[0].Offset, 0u);
  EXPECT_EQ(FTrace.Blocks[0].Length, 1000u);
  EXPECT_EQ(FTrace.Blocks[0].Frame.size(), 1036u);
}

TEST_F(TransferTest, WithoutAnImageShowsTheMessageAndSendsNothing) {
  FTransfer.Start(FBuffer, 0, kDevice, kStart);
  Record();
  RunUntil(kStart + 60 * kSecond);
  EXPECT_TRUE(FTrace.Blocks.empty());
  EXPECT_TRUE(FTrace.Resets.empty());
  ASSERT_EQ(FTrace.Messages.size(), 1u);
  EXPECT_EQ(FTrace.Messages[0].Text, u"Не указан файл прошивки");
  EXPECT_EQ(FTrace.Messages[0].Caption, u"Ошибка");
  EXPECT_EQ(FTrace.Messages[0].Flags, vcl::mbIconError);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::NoImage);
  EXPECT_EQ(FTransfer.Deadline(), std::nullopt);
}

TEST_F(TransferTest, SuccessRestartsTheDeviceBeforeTellingTheOperator) {
  Begin(1000);
  Answer(0, kStart + 10 * kMillisecond);
  ASSERT_EQ(FTrace.Messages.size(), 1u);
  EXPECT_EQ(FTrace.Messages[0].Text, u"Запись завершена");
  EXPECT_EQ(FTrace.Messages[0].Caption, u"");
  EXPECT_EQ(FTrace.Messages[0].Flags, vcl::mbIconInformation);
  const std::vector<std::size_t> ending(FTrace.Kinds.end() - 4, FTrace.Kinds.end());
  const std::vector<std::size_t> expected{
      TTransferAction(TSetProgress{}).index(), TTransferAction(TSendReset{}).index(),
      TTransferAction(TShowMessage{}).index(), TTransferAction(TFinished{}).index()};
  EXPECT_EQ(ending, expected);
  EXPECT_EQ(FTransfer.Deadline(), std::nullopt);
}

// The next block goes out 50 ms after the answer's arrival, however late the
// answer is handled.
TEST_F(TransferTest, NextBlockGoesOutFiftyMillisecondsAfterTheAnswerArrived) {
  Begin(4096);
  const std::int64_t arrival = kStart + 200 * kMillisecond;
  Answer(0, arrival);
  EXPECT_EQ(FTransfer.Deadline(), arrival + 50 * kMillisecond);
  TickAt(arrival + 30 * kMillisecond);
  TickAt(arrival + 50 * kMillisecond - 1);
  EXPECT_EQ(FTrace.Blocks.size(), 1u);
  TickAt(arrival + 50 * kMillisecond);
  ASSERT_EQ(FTrace.Blocks.size(), 2u);
  EXPECT_EQ(FTrace.Blocks[1].Offset, 1024u);
  EXPECT_EQ(FTrace.Blocks[1].At, arrival + 50 * kMillisecond);
}

// Full and short blocks alike go out again, unchanged: first 2.5 s after the
// send, before the link time-out can end the wait, then every 3 s, at most 10
// times; one resend interval after the tenth send the transfer fails, however
// the device keeps reporting.
TEST_F(TransferTest, UnansweredBlockIsResentFirstBeforeTheLinkTimeOutTenTimesAtMost) {
  for (const std::int32_t size : {4096, 1000}) {
    SCOPED_TRACE(size);
    Restart();
    Begin(size);
    for (std::int64_t second = 1; second <= 40 && !FTransfer.Finished(); ++second) {
      Report(kUpdateMode, kStart + second * kSecond - 1);
    }
    ASSERT_EQ(FTrace.Blocks.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
      const std::int64_t at =
          i == 0 ? 0 : 2500 * kMillisecond + static_cast<std::int64_t>(i - 1) * 3 * kSecond;
      EXPECT_EQ(FTrace.Blocks[i].At, kStart + at);
      EXPECT_EQ(FTrace.Blocks[i].Frame, FTrace.Blocks[0].Frame);
    }
    EXPECT_EQ(FTrace.FinishedAt, kStart + 29500 * kMillisecond);
    EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
    EXPECT_EQ(FTrace.Failure, TUpdateFailure::TooManySends);
    EXPECT_TRUE(FTrace.Resets.empty());
    ASSERT_EQ(FTrace.Messages.size(), 1u);
    EXPECT_EQ(FTrace.Messages[0].Text, u"Сбой записи");
  }
}

// Each block has its own count: resends of earlier blocks use up nothing.
// Block 1 waits until the sends of block 0 that may still be answered are
// answered or taken as lost.
TEST_F(TransferTest, SendBoundIsPerBlock) {
  Begin(4096);
  ReportEverySecond(kStart, kStart + 27 * kSecond);
  ASSERT_EQ(FTrace.Blocks.size(), 10u);
  // The answer to the tenth send.
  Answer(0, kStart + 26510 * kMillisecond);
  RunUntil(kStart + 26600 * kMillisecond);
  ASSERT_EQ(FTrace.Blocks.size(), 10u) << "block 1 before block 0's sends are accounted for";
  for (std::int64_t at = kStart + 27 * kSecond; SendsOf(1024) == 0; at += kSecond) {
    ASSERT_LT(at, kStart + 60 * kSecond) << "block 1 never went out";
    Report(kUpdateMode, at);
  }
  const std::int64_t block1 = FTrace.Blocks.back().At;
  ReportEverySecond(block1, block1 + 29 * kSecond);
  EXPECT_FALSE(FTransfer.Finished());
  EXPECT_EQ(SendsOf(1024), 10);
}

struct TLinkTimeoutCase {
  const char* Name;
  // Update-mode reports, in ms after block 0's first send (negative: before it).
  std::vector<std::int64_t> Reports;
  TIpv4Address Sender;
  std::int64_t FailsAt;  // ms after the first send
};

class TransferLinkTimeoutTest : public TransferTest,
                                public ::testing::WithParamInterface<TLinkTimeoutCase> {};

// The link times out 3000 ms after the block's first send or the pinned
// device's last update-mode report, whichever is later; resends do not
// restart the count.
TEST_P(TransferLinkTimeoutTest, FailsThreeSecondsAfterTheLaterOfFirstSendAndLastReport) {
  const TLinkTimeoutCase& row = GetParam();
  Begin(4096);
  for (const std::int64_t at : row.Reports) {
    Report(kUpdateMode, kStart + at * kMillisecond, row.Sender);
  }
  RunUntil(kStart + row.FailsAt * kMillisecond - 1);
  EXPECT_FALSE(FTransfer.Finished());
  RunUntil(kStart + row.FailsAt * kMillisecond);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
  EXPECT_EQ(FTrace.Failure, TUpdateFailure::LinkTimedOut);
  EXPECT_EQ(FTrace.FinishedAt, kStart + row.FailsAt * kMillisecond);
  EXPECT_TRUE(FTrace.Resets.empty());
  ASSERT_EQ(FTrace.Messages.size(), 1u);
  EXPECT_EQ(FTrace.Messages[0].Text, u"Сбой записи");
  EXPECT_EQ(FTrace.Messages[0].Caption, u"Ошибка");
  EXPECT_EQ(FTrace.Messages[0].Flags, vcl::mbIconError);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TransferLinkTimeoutTest,
    ::testing::Values(TLinkTimeoutCase{"Silence", {}, kDevice, 3000},
                      // Handled after the send, but it came in before: it restarts nothing.
                      TLinkTimeoutCase{"ReportFromBeforeTheSend", {-500}, kDevice, 3000},
                      // The resend at 3000 ms does not restart the count begun at 2000 ms.
                      TLinkTimeoutCase{"ReportThenSilence", {2000}, kDevice, 5000},
                      TLinkTimeoutCase{
                          "ReportsThenSilence", {1000, 2000, 3500, 4200}, kDevice, 7200},
                      // Another device's reports keep nothing alive.
                      TLinkTimeoutCase{"OtherDeviceReports", {1000, 2000}, kOtherDevice, 3000}),
    [](const auto& testCase) { return testCase.param.Name; });

TEST_F(TransferTest, DeadlineIsTheNextResendOrLinkTimeOutOrThePauseEnd) {
  EXPECT_EQ(FTransfer.Deadline(), std::nullopt);
  FTransfer.Start(FBuffer, 2048, kDevice, kStart);
  EXPECT_EQ(FTransfer.Deadline(), kStart);
  TickAt(kStart);
  EXPECT_EQ(FTransfer.Deadline(), kStart + 2500 * kMillisecond);
  Report(kUpdateMode, kStart + 1 * kSecond);
  EXPECT_EQ(FTransfer.Deadline(), kStart + 2500 * kMillisecond);
  RunUntil(kStart + 2500 * kMillisecond);
  ASSERT_EQ(FTrace.Blocks.size(), 2u);
  // The link times out before the next resend.
  EXPECT_EQ(FTransfer.Deadline(), kStart + 4 * kSecond);
  // Accepted, but it may answer the first send, 3.5 s late: the resend's
  // answer is owed, and the next block waits for it twice as long.
  Answer(0, kStart + 3500 * kMillisecond);
  EXPECT_EQ(FTransfer.Deadline(), kStart + 9500 * kMillisecond + 1);
  Answer(0, kStart + 6000 * kMillisecond);
  EXPECT_EQ(FTransfer.Deadline(), kStart + 6000 * kMillisecond);
}

struct TRefusalCase {
  const char* Name;
  std::uint16_t Value;
};

class TransferRefusalTest : public TransferTest,
                            public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(TransferRefusalTest, RefusalFailsWithoutRestartingTheDevice) {
  Begin(4096);
  Answer(0, kStart + 10 * kMillisecond);
  RunUntil(kStart + 60 * kMillisecond);
  Answer(GetParam().Value, kStart + 70 * kMillisecond);
  RunUntil(kStart + 60 * kSecond);
  EXPECT_EQ(FTrace.Blocks.size(), 2u);
  EXPECT_TRUE(FTrace.Resets.empty());
  ASSERT_EQ(FTrace.Messages.size(), 1u);
  EXPECT_EQ(FTrace.Messages[0].Text, u"Сбой записи");
  EXPECT_EQ(FTrace.Messages[0].Caption, u"Ошибка");
  EXPECT_EQ(FTrace.Messages[0].Flags, vcl::mbIconError);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
  EXPECT_EQ(FTrace.Failure, TUpdateFailure::Refused);
  EXPECT_EQ(FTrace.Progress.back(), 25) << "the bar keeps its last position";
}

INSTANTIATE_TEST_SUITE_P(Values, TransferRefusalTest,
                         ::testing::Values(TRefusalCase{"One", 1}, TRefusalCase{"AllOnes", 0xFFFF},
                                           TRefusalCase{"HighBit", 0x8000}),
                         [](const auto& testCase) { return testCase.param.Name; });

// A refusal answers an earlier send; it fails the transfer all the same.
TEST_F(TransferTest, RefusalDuringThePauseFailsBeforeTheNextBlock) {
  Begin(4096);
  Answer(0, kStart + 10 * kMillisecond);
  Answer(1, kStart + 20 * kMillisecond);
  RunUntil(kStart + 10 * kSecond);
  EXPECT_EQ(FTrace.Blocks.size(), 1u);
  EXPECT_EQ(FTrace.Failure, TUpdateFailure::Refused);
  EXPECT_TRUE(FTrace.Resets.empty());
}

TEST_F(TransferTest, AnswersFromAnotherDeviceAreIgnored) {
  Begin(1000);
  Answer(1, kStart + 10 * kMillisecond, kOtherDevice);
  Answer(0, kStart + 20 * kMillisecond, kOtherDevice);
  EXPECT_FALSE(FTransfer.Finished());
  Answer(0, kStart + 30 * kMillisecond);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
}

// Answers carry no block number: one that comes while no send waits (a
// duplicate, an answer from before the transfer) accepts nothing.
TEST_F(TransferTest, AnswerWhileNoSendWaitsIsNotCountedForTheNextBlock) {
  Begin(4096);
  Answer(0, kStart + 10 * kMillisecond);
  Answer(0, kStart + 20 * kMillisecond);
  RunUntil(kStart + 60 * kMillisecond);
  ASSERT_EQ(FTrace.Blocks.size(), 2u);
  ReportEverySecond(kStart, kStart + 3060 * kMillisecond);
  RunUntil(kStart + 3060 * kMillisecond);
  ASSERT_EQ(FTrace.Blocks.size(), 3u) << "block 1 was accepted by the duplicate";
  EXPECT_EQ(FTrace.Blocks[2].Offset, 1024u);
  EXPECT_EQ(FTransfer.BytesAccepted(), 1024u);
}

TEST_F(TransferTest, AnswersBeforeTheFirstBlockAreNotCountedForIt) {
  FTransfer.Start(FBuffer, 1000, kDevice, kStart);
  FTransfer.BlockResult(1, kDevice, kStart);
  FTransfer.BlockResult(0, kDevice, kStart);
  Record();
  TickAt(kStart);
  ReportEverySecond(kStart, kStart + 3 * kSecond);
  EXPECT_FALSE(FTransfer.Finished());
  EXPECT_EQ(FTrace.Blocks.size(), 2u);
}

TEST_F(TransferTest, NothingHappensAfterTheEnd) {
  Begin(1000);
  Answer(0, kStart + 10 * kMillisecond);
  const std::vector<std::size_t> finished = FTrace.Kinds;
  Answer(1, kStart + 20 * kMillisecond);
  Report(kWorkingMode, kStart + 30 * kMillisecond);
  TickAt(kStart + 60 * kSecond);
  EXPECT_EQ(FTrace.Kinds, finished);
  EXPECT_EQ(FTransfer.Deadline(), std::nullopt);
}

TEST_F(TransferTest, AbandonDropsWhatWasStillToDo) {
  Begin(4096);
  Answer(0, kStart + 10 * kMillisecond);
  FTransfer.Abandon();
  Record();
  TickAt(kStart + 60 * kMillisecond);
  TickAt(kStart + 60 * kSecond);
  EXPECT_EQ(FTrace.Blocks.size(), 1u);
  EXPECT_TRUE(FTrace.Messages.empty());
  EXPECT_FALSE(FTrace.Outcome.has_value());
  EXPECT_TRUE(FTransfer.Finished());
  EXPECT_EQ(FTransfer.Deadline(), std::nullopt);
}

struct TLostAfterCase {
  const char* Name;
  std::optional<std::int64_t> AnswerAfter;  // ms after the send; none: no answer yet
  std::int64_t LostAfter;                   // ms
};

class TransferLostAfterTest : public TransferTest,
                              public ::testing::WithParamInterface<TLostAfterCase> {};

// Until an answer shows how slow the link is, a send may be answered for
// 8 s; then for twice the slowest answer, and at least 1 s longer than it.
TEST_P(TransferLostAfterTest, LostAnswerTimeFollowsTheSlowestAnswer) {
  const TLostAfterCase& row = GetParam();
  Begin(4096);
  if (row.AnswerAfter) {
    Answer(0, kStart + *row.AnswerAfter * kMillisecond);
    // A faster answer later lowers nothing.
    RunUntil(FNow + 50 * kMillisecond);
    ASSERT_EQ(FTrace.Blocks.size(), 2u);
    Answer(0, FNow + 1 * kMillisecond);
  }
  EXPECT_EQ(FTransfer.Evidence().LostAfter(), row.LostAfter * kMillisecond);
}

INSTANTIATE_TEST_SUITE_P(Answers, TransferLostAfterTest,
                         ::testing::Values(TLostAfterCase{"NoneYet", std::nullopt, 8000},
                                           TLostAfterCase{"Fast", 100, 1100},
                                           TLostAfterCase{"HalfSecond", 500, 1500},
                                           TLostAfterCase{"OneSecond", 1000, 2000},
                                           TLostAfterCase{"Slow", 2800, 5600}),
                         [](const auto& testCase) { return testCase.param.Name; });

// Answers 3.5 s late: block 0 goes out at 0 and again at 2.5 s, and the
// answer to the first send accepts it at 3.5 s. The answer to the resend, at
// 6 s, must not pass for block 1's: block 1 goes out only after it. From then
// on the link's pace is known: block 1's first send is lost on the way, and
// its resend waits until its answer would have come.
TEST_F(TransferTest, LateAnswerToAResendDoesNotAcceptTheNextBlock) {
  Begin(2048);
  ReportEverySecond(kStart, kStart + 3 * kSecond);
  ASSERT_EQ(FTrace.Blocks.size(), 2u);
  EXPECT_EQ(FTrace.Blocks[1].At, kStart + 2500 * kMillisecond);
  // The answer to block 0's first send.
  Answer(0, kStart + 3500 * kMillisecond);
  ReportEverySecond(kStart + 3 * kSecond, kStart + 5 * kSecond);
  ASSERT_EQ(FTrace.Blocks.size(), 2u) << "no block while an answer to block 0 is owed";
  // The answer to block 0's resend.
  Answer(0, kStart + 6000 * kMillisecond);
  EXPECT_EQ(FTransfer.BytesAccepted(), 1024u);
  // The pace after block 0's acceptance is long over.
  RunUntil(kStart + 6000 * kMillisecond);
  ASSERT_EQ(FTrace.Blocks.size(), 3u);
  EXPECT_EQ(FTrace.Blocks[2].Offset, 1024u);
  EXPECT_EQ(FTrace.Blocks[2].At, kStart + 6000 * kMillisecond);
  // Its first send lost: resent once a 3.5 s answer is overdue, answered 3.5 s after that.
  ReportEverySecond(kStart + 6 * kSecond, kStart + 13 * kSecond);
  ASSERT_EQ(FTrace.Blocks.size(), 4u);
  EXPECT_GT(FTrace.Blocks[3].At, kStart + 9500 * kMillisecond);
  EXPECT_EQ(FTransfer.BytesAccepted(), 1024u);
  Answer(0, FTrace.Blocks[3].At + 3500 * kMillisecond);
  EXPECT_EQ(FTransfer.BytesAccepted(), 2048u);
  RunUntil(kStart + 60 * kSecond);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
  ASSERT_EQ(FTrace.Resets.size(), 1u);
}

struct TDrainCase {
  const char* Name;
  // The answer owed to block 0's resend: its value, or lost.
  std::optional<std::uint16_t> Owed;
  std::optional<TTransferOutcome> Outcome;
  TUpdateFailure Failure;
  // When it ends, in ms after the first send.
  std::int64_t EndsAt;
};

class TransferDrainTest : public TransferTest, public ::testing::WithParamInterface<TDrainCase> {};

// One short block, answers 3.5 s late: the block goes out at 0 and again at
// 2.5 s; the answer to the first send accepts it at 3.5 s. The answer to the
// resend is owed until 6 s; lost, it is given up twice 3.5 s after the
// resend, as the first answer could be the answer to either send.
TEST_P(TransferDrainTest, RestartWaitsForEveryOwedAnswer) {
  const TDrainCase& row = GetParam();
  Begin(1000);
  ReportEverySecond(kStart, kStart + 3 * kSecond);
  Answer(0, kStart + 3500 * kMillisecond);
  EXPECT_EQ(FTransfer.BytesAccepted(), 1000u);
  EXPECT_FALSE(FTransfer.Finished());
  RunUntil(kStart + row.EndsAt * kMillisecond - 1);
  ASSERT_TRUE(FTrace.Resets.empty()) << "no restart while an answer is owed";
  ASSERT_EQ(FTrace.Outcome, std::nullopt);
  if (row.Owed) {
    Answer(*row.Owed, kStart + 6500 * kMillisecond);
  }
  RunUntil(kStart + row.EndsAt * kMillisecond + 1);
  EXPECT_EQ(FTrace.Outcome, row.Outcome);
  EXPECT_EQ(FTrace.Failure, row.Failure);
  if (row.Outcome == TTransferOutcome::Written) {
    ASSERT_EQ(FTrace.Resets.size(), 1u);
    EXPECT_EQ(FTrace.FinishedAt, FTrace.Resets[0]);
  } else {
    EXPECT_TRUE(FTrace.Resets.empty());
  }
  EXPECT_EQ(FTrace.Blocks.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    OwedAnswers, TransferDrainTest,
    ::testing::Values(
        TDrainCase{"Accepted", 0, TTransferOutcome::Written, TUpdateFailure::None, 6500},
        TDrainCase{"Lost", std::nullopt, TTransferOutcome::Written, TUpdateFailure::None, 9500},
        TDrainCase{"Refused", 1, TTransferOutcome::Failed, TUpdateFailure::Refused, 6500},
        TDrainCase{"RefusedAllOnes", 0xFFFF, TTransferOutcome::Failed, TUpdateFailure::Refused,
                   6500}),
    [](const auto& testCase) { return testCase.param.Name; });

// After the first block, a report of another state than update mode fails
// the transfer at once: it may be old, and then the next attempt succeeds, or
// a reboot, and then the image may have a hole the device would not tell.
struct TLeftCase {
  const char* Name;
  std::vector<std::pair<std::int64_t, std::uint16_t>> Reports;  // ms after the first send
  std::int64_t FailsAt;                                         // ms
};

class TransferLeftUpdateModeTest : public TransferTest,
                                   public ::testing::WithParamInterface<TLeftCase> {};

TEST_P(TransferLeftUpdateModeTest, OtherStateFailsAtOnce) {
  const TLeftCase& row = GetParam();
  Begin(4096);
  for (const auto& [at, stateWord] : row.Reports) {
    Report(stateWord, kStart + at * kMillisecond);
  }
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Failed);
  EXPECT_EQ(FTrace.Failure, TUpdateFailure::LeftUpdateMode);
  EXPECT_EQ(FTrace.FinishedAt, kStart + row.FailsAt * kMillisecond);
  EXPECT_TRUE(FTrace.Resets.empty());
  ASSERT_EQ(FTrace.Messages.size(), 1u);
  EXPECT_EQ(FTrace.Messages[0].Text, u"Сбой записи");
}

INSTANTIATE_TEST_SUITE_P(Reports, TransferLeftUpdateModeTest,
                         ::testing::Values(TLeftCase{"Working", {{500, kWorkingMode}}, 500},
                                           TLeftCase{"UpdateThenWorking",
                                                     {{1000, kUpdateMode}, {1500, kWorkingMode}},
                                                     1500},
                                           // A console or repeater word is no update mode either.
                                           TLeftCase{"Console", {{500, 0xAB54}}, 500},
                                           TLeftCase{"Repeater", {{500, 0x4000}}, 500}),
                         [](const auto& testCase) { return testCase.param.Name; });

// Reports queued before the first block belong to the time before the erase.
TEST_F(TransferTest, ReportBeforeTheFirstSendChangesNothing) {
  FTransfer.Start(FBuffer, 4096, kDevice, kStart);
  FTransfer.StateReport(kDevice, kWorkingMode, kStart);
  FTransfer.StateReport(kDevice, kUpdateMode, kStart);
  Record();
  EXPECT_EQ(FTrace.LinkAlives, 0);
  TickAt(kStart);
  RunUntil(kStart + 60 * kSecond);
  EXPECT_EQ(FTrace.Failure, TUpdateFailure::LinkTimedOut);
  EXPECT_EQ(FTrace.FinishedAt, kStart + 3 * kSecond);
}

// Every first send of a block and every update-mode report of the device
// restart the link time-out's count; resends and others' reports do not.
TEST_F(TransferTest, LinkAliveOnFirstSendsAndUpdateModeReportsOnly) {
  Begin(2048);
  EXPECT_EQ(FTrace.LinkAlives, 1);
  Report(kUpdateMode, kStart + 1 * kSecond);
  Report(kUpdateMode, kStart + 2 * kSecond, kOtherDevice);
  EXPECT_EQ(FTrace.LinkAlives, 2);
  RunUntil(kStart + 3 * kSecond);
  ASSERT_EQ(FTrace.Blocks.size(), 2u);
  EXPECT_EQ(FTrace.LinkAlives, 2);
  // The answers to both sends of block 0; block 1 goes out after the pace.
  Answer(0, kStart + 3100 * kMillisecond);
  Answer(0, kStart + 3110 * kMillisecond);
  RunUntil(kStart + 3160 * kMillisecond);
  ASSERT_EQ(FTrace.Blocks.size(), 3u);
  EXPECT_EQ(FTrace.LinkAlives, 3);
}

struct TNoCascadeCase {
  const char* Name;
  std::set<int> LostSends;
  std::set<int> LostAnswers;
};

class TransferNoCascadeTest : public TransferTest,
                              public ::testing::WithParamInterface<TNoCascadeCase> {};

// On a link that answers in 10 ms one lost datagram costs one resend, not one
// for every block after it.
TEST_P(TransferNoCascadeTest, OneLostDatagramCostsOneResend) {
  const TNoCascadeCase& row = GetParam();
  TLinkPlan plan;
  plan.Reports = true;
  plan.LostSends = row.LostSends;
  plan.LostAnswers = row.LostAnswers;
  Simulate(8192, plan);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
  EXPECT_EQ(FTrace.Blocks.size(), 9u);
  ExpectDeviceHoldsTheImage(8192);
}

INSTANTIATE_TEST_SUITE_P(
    Losses, TransferNoCascadeTest,
    ::testing::Values(
        // Before any answer has shown how fast the link is.
        TNoCascadeCase{"FirstBlockLost", {0}, {}}, TNoCascadeCase{"FirstAnswerLost", {}, {0}},
        TNoCascadeCase{"MiddleBlockLost", {3}, {}}, TNoCascadeCase{"MiddleAnswerLost", {}, {3}},
        TNoCascadeCase{"LastBlockLost", {7}, {}}, TNoCascadeCase{"LastAnswerLost", {}, {7}}),
    [](const auto& testCase) { return testCase.param.Name; });

struct TLossyLinkCase {
  const char* Name;
  std::int32_t Size;
  std::int64_t AnswerDelay;  // ms
  unsigned LossOneIn;
  unsigned Seed;
  std::set<int> LostSends;
};

class TransferLossyLinkTest : public TransferTest,
                              public ::testing::WithParamInterface<TLossyLinkCase> {};

// Whatever the delays and losses, a transfer that ends written has had every
// block accepted on an answer to its own send, and the device holds the image.
TEST_P(TransferLossyLinkTest, WrittenOnlyWhenTheDeviceHoldsTheImage) {
  const TLossyLinkCase& row = GetParam();
  TLinkPlan plan;
  plan.AnswerDelay = row.AnswerDelay * kMillisecond;
  plan.Reports = true;
  plan.LossOneIn = row.LossOneIn;
  plan.Seed = row.Seed;
  plan.LostSends = row.LostSends;
  Simulate(row.Size, plan);
  SCOPED_TRACE(::testing::Message() << "sends " << FTrace.Blocks.size() << ", ended after "
                                    << (FTrace.FinishedAt - kStart) / kMillisecond << " ms");
  ASSERT_TRUE(FTrace.Outcome.has_value());
  if (FTrace.Outcome == TTransferOutcome::Written) {
    ExpectDeviceHoldsTheImage(row.Size);
  }
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written) << "the device took every block it got";
}

INSTANTIATE_TEST_SUITE_P(Links, TransferLossyLinkTest,
                         ::testing::Values(
                             // The first send of the last block lost; block 0 is sent twice.
                             TLossyLinkCase{"SlowLastBlockLost", 2048, 3500, 0, 1, {2}},
                             TLossyLinkCase{"SlowNoLoss", 5420, 3500, 0, 1, {}},
                             TLossyLinkCase{"Slow1", 5420, 3500, 8, 1, {}},
                             TLossyLinkCase{"Slow2", 5420, 3500, 8, 2, {}},
                             TLossyLinkCase{"Slow3", 5420, 3500, 8, 3, {}},
                             TLossyLinkCase{"Late1", 5420, 2800, 8, 1, {}},
                             TLossyLinkCase{"Late2", 5420, 2800, 8, 2, {}},
                             TLossyLinkCase{"Late3", 5420, 2800, 8, 3, {}},
                             TLossyLinkCase{"Late4", 5420, 2800, 8, 4, {}},
                             TLossyLinkCase{"Late5", 8192, 2800, 8, 5, {}},
                             TLossyLinkCase{"Late6", 8192, 2800, 8, 6, {}},
                             TLossyLinkCase{"Medium1", 8192, 1500, 8, 7, {}},
                             TLossyLinkCase{"Fast1", 8192, 10, 4, 8, {}},
                             TLossyLinkCase{"Fast2", 8192, 10, 4, 9, {}}),
                         [](const auto& testCase) { return testCase.param.Name; });

struct TUnkindLinkCase {
  const char* Name;
  bool Reports;                           // else the device reports only when probed: never here
  std::int64_t AnswerDelay;               // ms
  std::optional<std::int64_t> CopyDelay;  // ms
  std::map<std::uint32_t, std::int64_t> SlowBlocks;  // block, ms
  std::set<int> LostSends;
  std::set<int> LostAnswers;
  std::optional<std::int64_t> LeftOverAt = std::nullopt;  // us
};

class TransferUnkindLinkTest : public TransferTest,
                               public ::testing::WithParamInterface<TUnkindLinkCase> {};

// Links that copy answers, answer one block slowly, or lose one datagram to
// a device that reports only when probed: the transfer ends written, every
// block accepted on an answer to its own send, and the device holds the image.
TEST_P(TransferUnkindLinkTest, EndsWrittenWithTheWholeImage) {
  const TUnkindLinkCase& row = GetParam();
  TLinkPlan plan;
  plan.Reports = row.Reports;
  plan.AnswerDelay = row.AnswerDelay * kMillisecond;
  if (row.CopyDelay) {
    plan.CopyDelay = *row.CopyDelay * kMillisecond;
  }
  for (const auto& [block, delay] : row.SlowBlocks) {
    plan.SlowBlocks[block] = delay * kMillisecond;
  }
  plan.LostSends = row.LostSends;
  plan.LostAnswers = row.LostAnswers;
  plan.LeftOverAt = row.LeftOverAt;
  Simulate(16 * 1024, plan);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
  ExpectDeviceHoldsTheImage(16 * 1024);
  EXPECT_EQ(FTransfer.Evidence().Copies(), row.CopyDelay.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Links, TransferUnkindLinkTest,
    ::testing::Values(
        // Block 5's first send lost: block 4's copy must not pass for its answer.
        TUnkindLinkCase{"CopiedAnswersBlockLost", false, 1, 60, {}, {5}, {}},
        TUnkindLinkCase{"CopiedAnswersAnswerLost", false, 1, 60, {}, {}, {5}},
        TUnkindLinkCase{"LateCopiesBlockLost", false, 1, 250, {}, {5}, {}},
        TUnkindLinkCase{"CopiesAfterThePaceBlockLost", false, 1, 30, {}, {9}, {}},
        // A copy left from the attempt before comes right after block 0's
        // answer: it must not pass for the measure of the copies' lag.
        TUnkindLinkCase{"LeftOverThenCopiesBlockLost", false, 1, 60, {}, {5}, {}, 1074},
        // Block 5 answered after 3.2 s, past its resend; block 6's first send
        // (the seventh datagram) lost: the answer to block 5's resend must not
        // pass for block 6's.
        TUnkindLinkCase{"SlowBlockThenLost", true, 1, std::nullopt, {{5, 3200}}, {7}, {}},
        // A slow answer to the only send in flight is taken.
        TUnkindLinkCase{"OneSlowAnswerQuiet", false, 1, std::nullopt, {{5, 1500}}, {}, {}},
        // The resend goes out before the link time-out ends the wait.
        TUnkindLinkCase{"BlockLostQuiet", false, 1, std::nullopt, {}, {3}, {}},
        TUnkindLinkCase{"AnswerLostQuiet", false, 1, std::nullopt, {}, {}, {3}},
        TUnkindLinkCase{"BlockLostQuietHalfSecond", false, 450, std::nullopt, {}, {3}, {}},
        TUnkindLinkCase{"FirstBlockLostQuiet", false, 1, std::nullopt, {}, {0}, {}}),
    [](const auto& testCase) { return testCase.param.Name; });

// Answers 3.5 s late: once the first block has shown it, no block after it is
// sent twice, so the transfer runs at the pace of the link's latency.
TEST_F(TransferTest, LateLinkCostsNoResendPerBlock) {
  TLinkPlan plan;
  plan.Reports = true;
  plan.AnswerDelay = 3500 * kMillisecond;
  Simulate(8192, plan);
  EXPECT_EQ(FTrace.Outcome, TTransferOutcome::Written);
  ExpectDeviceHoldsTheImage(8192);
  EXPECT_EQ(SendsOf(0), 2);
  EXPECT_EQ(FTrace.Blocks.size(), 9u);
}

}  // namespace
}  // namespace zarvik::update
