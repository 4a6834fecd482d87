// The transfer carried out in the application's message loop, with a stand-in
// device that answers through posted messages and a clock the test drives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vcl/backends.h"
#include "vcl/testing.h"
#include "vcl/vcl.h"
#include "zarvik/protocol/image.h"
#include "zarvik/update/runner.h"

namespace zarvik::update {
namespace {

constexpr std::uint32_t kDevice = 0x0142A8C0;  // 192.168.66.1
constexpr std::uint32_t kOtherDevice = 0x0342A8C0;
constexpr unsigned kAnswerMessage = 0x8100;
constexpr unsigned kCloseMessage = 0x8101;
constexpr unsigned kStateMessage = 0x8102;
constexpr int kLinkTimeoutMilliseconds = 3000;

// Receives what the stand-in device posts, as the window does.
class TAnswerForm : public vcl::TForm {
 public:
  explicit TAnswerForm(vcl::TComponent* Owner) : vcl::TForm(Owner) { CreateWindowPeer(); }
  void Dispatch(void* Message) override {
    const auto& message = *static_cast<vcl::TMessage*>(Message);
    if (message.Msg == kAnswerMessage) {
      Transfer->BlockResult(static_cast<std::uint16_t>(message.WParam),
                            static_cast<std::uint32_t>(message.LParam));
    } else if (message.Msg == kStateMessage) {
      Transfer->StateReport(static_cast<std::uint32_t>(message.LParam),
                            static_cast<std::uint16_t>(message.WParam));
    } else if (message.Msg == kCloseMessage) {
      Closed = true;
    } else {
      vcl::TForm::Dispatch(Message);
    }
  }
  TBlockTransfer* Transfer = nullptr;
  bool Closed = false;
};

struct TSend {
  std::uint32_t Offset;
  std::int64_t AtMilliseconds;
};

// What the device does when a block arrives: the block's index and how often
// it has been sent so far (1 for the first send).
using TDeviceBehaviour = std::function<void(std::uint32_t block, int sendCount)>;

class THost : public TTransferHost {
 public:
  THost(TAnswerForm& form, vcl::TTimer& linkTimer) : FForm(form), FLinkTimer(linkTimer) {}

  void SendBlock(const BlockFrame& frame) override {
    const std::uint32_t offset = ReadLe32(&frame[2]);
    Sends.push_back({offset, vcl::Clock().Milliseconds()});
    int count = 0;
    for (const TSend& send : Sends) {
      count += send.Offset == offset ? 1 : 0;
    }
    if (Device) {
      Device(offset / 1024, count);
    }
  }
  void SendReset() override { ++Resets; }
  void SetProgress(int position) override { Progress.push_back(position); }
  void RestartLinkTimeout() override {
    FLinkTimer.SetEnabled(false);
    FLinkTimer.SetEnabled(true);
    TimedOut = false;
  }
  bool LinkTimedOut() override { return TimedOut; }
  bool LinkClosed() override { return FForm.Closed; }
  std::int64_t LastArrivalMicroseconds() override { return Arrival; }
  void ShowMessage(const TShowMessage& message) override { Messages.push_back(message); }

  TDeviceBehaviour Device;
  std::vector<TSend> Sends;
  int Resets = 0;
  std::vector<int> Progress;
  std::vector<TShowMessage> Messages;
  bool TimedOut = false;
  std::int64_t Arrival = 0;

 private:
  TAnswerForm& FForm;
  vcl::TTimer& FLinkTimer;
};

// Also keeps how long each wait of the message loop would have blocked.
class TWaitRecordingClock : public vcl::TDrivenClock {
 public:
  bool SkipWait(std::int64_t milliseconds) override {
    Waits.push_back(milliseconds);
    return vcl::TDrivenClock::SkipWait(milliseconds);
  }
  std::vector<std::int64_t> Waits;
};

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vcl::SetClock(&FClock);
    FClock.SetAutoAdvance(true);
    new vcl::TApplication(vcl::headless::Backend());
    vcl::Application->CreateForm(FForm);
    FForm->Transfer = &FTransfer;
    FLinkTimer = new vcl::TTimer(FForm);
    FLinkTimer->SetInterval(kLinkTimeoutMilliseconds);
    FLinkTimer->OnTimer = [this](vcl::TObject*) { FHost->TimedOut = true; };
    FHost = std::make_unique<THost>(*FForm, *FLinkTimer);
    FBuffer.assign(kMaxImageSize, 0x5A);
  }
  void TearDown() override {
    FHost.reset();
    delete vcl::Application;
    vcl::SetClock(nullptr);
  }

  TTransferOutcome Run(std::int32_t size) {
    FTransfer.Start(FBuffer, size, kDevice, vcl::Clock().Time());
    return RunTransfer(FTransfer, *FHost);
  }

  void Answer(std::uint16_t value, std::uint32_t sender = kDevice) {
    FHost->Arrival = FClock.Microseconds();
    vcl::PostMessageA(FForm->Handle(), kAnswerMessage, value, static_cast<std::intptr_t>(sender));
  }
  void CloseWindow() { vcl::PostMessageA(FForm->Handle(), kCloseMessage, 0, 0); }
  void Report(std::uint16_t stateWord, std::uint32_t sender = kDevice) {
    FHost->Arrival = FClock.Microseconds();
    vcl::PostMessageA(FForm->Handle(), kStateMessage, stateWord,
                      static_cast<std::intptr_t>(sender));
  }
  // Posts `report` every `milliseconds` while the transfer runs.
  void ReportEvery(int milliseconds, std::function<void()> report) {
    auto* timer = new vcl::TTimer(FForm);
    timer->SetInterval(milliseconds);
    timer->OnTimer = [report = std::move(report)](vcl::TObject*) { report(); };
  }

  std::vector<std::uint32_t> SentOffsets() const {
    std::vector<std::uint32_t> offsets;
    for (const TSend& send : FHost->Sends) {
      offsets.push_back(send.Offset);
    }
    return offsets;
  }

  TWaitRecordingClock FClock;
  TAnswerForm* FForm = nullptr;
  vcl::TTimer* FLinkTimer = nullptr;
  std::unique_ptr<THost> FHost;
  TBlockTransfer FTransfer;
  std::vector<std::uint8_t> FBuffer;
};

TEST_F(RunnerTest, AnsweredBlocksEndWithTheRestart) {
  FHost->Device = [this](std::uint32_t, int) { Answer(0); };
  EXPECT_EQ(Run(4096), TTransferOutcome::Written);
  EXPECT_EQ(SentOffsets(), (std::vector<std::uint32_t>{0, 1024, 2048, 3072}));
  EXPECT_EQ(FHost->Progress, (std::vector<int>{0, 0, 25, 50, 75, 100}));
  EXPECT_EQ(FHost->Resets, 1);
  ASSERT_EQ(FHost->Messages.size(), 1u);
  EXPECT_EQ(FHost->Messages[0].Text, u"Запись завершена");
}

// The flag stays set after the link went silent once; it belongs to no block.
TEST_F(RunnerTest, TimeoutFlagFromBeforeTheTransferFailsNoBlock) {
  FHost->TimedOut = true;
  FHost->Device = [this](std::uint32_t, int) { Answer(0); };
  EXPECT_EQ(Run(4096), TTransferOutcome::Written);
  EXPECT_EQ(FHost->Sends.size(), 4u);
}

TEST_F(RunnerTest, NextBlockWaitsForThePauseAfterTheAcceptedOne) {
  FHost->Device = [this](std::uint32_t, int) { Answer(0); };
  ASSERT_EQ(Run(2048), TTransferOutcome::Written);
  ASSERT_EQ(FHost->Sends.size(), 2u);
  EXPECT_GE(FHost->Sends[1].AtMilliseconds - FHost->Sends[0].AtMilliseconds,
            kPauseAfterBlockMilliseconds);
}

// The answer waited 20 ms to be handled (a redraw, a busy machine): the pace
// still runs from its arrival, not from its handling.
TEST_F(RunnerTest, PauseCountsFromTheAnswersArrival) {
  FHost->Device = [this](std::uint32_t, int) {
    Answer(0);
    FClock.Advance(20);
  };
  ASSERT_EQ(Run(2048), TTransferOutcome::Written);
  ASSERT_EQ(FHost->Sends.size(), 2u);
  EXPECT_EQ(FHost->Sends[1].AtMilliseconds - FHost->Sends[0].AtMilliseconds,
            kPauseAfterBlockMilliseconds);
}

// Two answers to block 0 and none to block 1: the second answer must not pass
// for block 1, which therefore fails at the link time-out.
TEST_F(RunnerTest, DuplicateAnswerDoesNotAcceptTheNextBlock) {
  FHost->Device = [this](std::uint32_t block, int sendCount) {
    if (block == 0 && sendCount == 1) {
      Answer(0);
      Answer(0);
    }
  };
  EXPECT_EQ(Run(4096), TTransferOutcome::Failed);
  EXPECT_EQ(FHost->Sends.back().Offset, 1024u);
  EXPECT_EQ(FHost->Resets, 0);
}

TEST_F(RunnerTest, RefusalEndsTheTransferWithoutRestart) {
  for (const std::uint16_t value : std::initializer_list<std::uint16_t>{1, 0xFFFF}) {
    SCOPED_TRACE(value);
    FTransfer = TBlockTransfer();
    FHost->Sends.clear();
    FHost->Messages.clear();
    FHost->Device = [this, value](std::uint32_t block, int) { Answer(block == 2 ? value : 0); };
    EXPECT_EQ(Run(4096), TTransferOutcome::Failed);
    EXPECT_EQ(SentOffsets(), (std::vector<std::uint32_t>{0, 1024, 2048}));
    EXPECT_EQ(FHost->Resets, 0);
    ASSERT_EQ(FHost->Messages.size(), 1u);
    EXPECT_EQ(FHost->Messages[0].Text, u"Сбой записи");
  }
}

// Silence ends a block 3000 ms after its first send; the resend that may come
// first does not start the count again.
TEST_F(RunnerTest, SilentDeviceFailsAtTheLinkTimeout) {
  for (const std::int32_t size : {4096, 1000}) {
    SCOPED_TRACE(size);
    FTransfer = TBlockTransfer();
    FHost->Sends.clear();
    FHost->Messages.clear();
    EXPECT_EQ(Run(size), TTransferOutcome::Failed);
    ASSERT_GE(FHost->Sends.size(), 1u);
    ASSERT_LE(FHost->Sends.size(), 2u);
    EXPECT_GE(FClock.Milliseconds() - FHost->Sends[0].AtMilliseconds, kLinkTimeoutMilliseconds);
    ASSERT_EQ(FHost->Messages.size(), 1u);
    EXPECT_EQ(FHost->Messages[0].Text, u"Сбой записи");
  }
}

// With nothing to hand over, the loop sleeps through to the transfer's next
// deadline or timer in one wait, and through each pause after a block in one
// more, with the window's messages still handled. Block 0's first send is lost: its resend at
// 3000 ms is answered, and so is block 1 after the pause, but the answer to the
// lost send stays owed.
class LostFirstSendTest : public RunnerTest {
 protected:
  void RunToTheEnd() {
    FHost->Device = [this](std::uint32_t block, int sendCount) {
      if (block > 0 || sendCount > 1) {
        Answer(0);
      }
    };
    EXPECT_EQ(Run(2048), TTransferOutcome::Written);
    ASSERT_EQ(SentOffsets(), (std::vector<std::uint32_t>{0, 0, 1024}));
    ASSERT_EQ(FHost->Sends.back().AtMilliseconds, 3000 + kPauseAfterBlockMilliseconds);
  }
};

TEST_F(LostFirstSendTest, LinkTimeoutEndsTheWaitForTheOwedAnswer) {
  RunToTheEnd();
  EXPECT_EQ(FClock.Waits,
            (std::vector<std::int64_t>{3000, kPauseAfterBlockMilliseconds,
                                       kPauseAfterBlockMilliseconds, kLinkTimeoutMilliseconds}));
}

// Without the link time-out's flag the timer still wakes the loop once; the
// owed-answer time runs from second 3, when the pause after block 1 ended and
// the timer was started anew.
TEST_F(LostFirstSendTest, OwedAnswerTimeEndsTheWait) {
  FLinkTimer->OnTimer = nullptr;
  RunToTheEnd();
  const std::int64_t timerDue = 3000 + 2 * kPauseAfterBlockMilliseconds + kLinkTimeoutMilliseconds;
  EXPECT_EQ(FClock.Waits,
            (std::vector<std::int64_t>{3000, kPauseAfterBlockMilliseconds,
                                       kPauseAfterBlockMilliseconds, kLinkTimeoutMilliseconds,
                                       (3 + kOwedAnswerSeconds) * 1000 - timerDue}));
}

TEST_F(RunnerTest, AnswersFromAnotherDeviceDoNotCount) {
  FHost->Device = [this](std::uint32_t, int) {
    Answer(1, kOtherDevice);
    Answer(0, kOtherDevice);
  };
  EXPECT_EQ(Run(1000), TTransferOutcome::Failed);
  EXPECT_EQ(FHost->Resets, 0);
}

// While state reports keep the link alive, a block goes out again each time
// the whole-second clock has moved on by 3, full and short blocks alike.
TEST_F(RunnerTest, UnansweredBlockIsResentEveryThreeSeconds) {
  for (const std::int32_t size : {4096, 1000}) {
    SCOPED_TRACE(size);
    FTransfer = TBlockTransfer();
    FHost->Sends.clear();
    FForm->Closed = false;
    FLinkTimer->OnTimer = nullptr;
    FHost->Device = [this](std::uint32_t, int sendCount) {
      if (sendCount == 4) {
        CloseWindow();
      }
    };
    EXPECT_EQ(Run(size), TTransferOutcome::Abandoned);
    ASSERT_EQ(SentOffsets(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    const std::int64_t firstGap = FHost->Sends[1].AtMilliseconds - FHost->Sends[0].AtMilliseconds;
    EXPECT_GT(firstGap, 2000);
    EXPECT_LE(firstGap, 3000);
    for (std::size_t i = 2; i < FHost->Sends.size(); ++i) {
      EXPECT_EQ(FHost->Sends[i].AtMilliseconds / 1000 - FHost->Sends[i - 1].AtMilliseconds / 1000,
                3);
    }
  }
}

TEST_F(RunnerTest, ClosingTheWindowDuringAWaitEndsSilently) {
  FHost->Device = [this](std::uint32_t block, int) {
    if (block < 2) {
      Answer(0);
    } else {
      CloseWindow();
      Answer(0);
    }
  };
  EXPECT_EQ(Run(4096), TTransferOutcome::Abandoned);
  EXPECT_EQ(SentOffsets(), (std::vector<std::uint32_t>{0, 1024, 2048}));
  EXPECT_EQ(FHost->Resets, 0);
  EXPECT_TRUE(FHost->Messages.empty());
}

// A device whose every answer takes longer than the resend interval, as over a
// slow radio link: it writes blocks in order, answers a repeat of the block it
// has just written with 0 and refuses everything else.
class TSlowDevice {
 public:
  TSlowDevice(std::int64_t delayMilliseconds, std::optional<std::uint32_t> refused)
      : FDelay(delayMilliseconds), FRefused(refused) {}
  void Receive(std::uint32_t block) {
    std::uint16_t answer = 1;
    if (FRefused && block == *FRefused) {
      answer = 1;
    } else if (FWritten > 0 && block == FWritten - 1) {
      answer = 0;
    } else if (block == FWritten) {
      ++FWritten;
      answer = 0;
    }
    FDue.push_back({vcl::Clock().Milliseconds() + FDelay, answer});
  }
  // Answers whose time has come, in the order they were made.
  std::vector<std::uint16_t> TakeDue() {
    std::vector<std::uint16_t> due;
    while (!FDue.empty() && FDue.front().first <= vcl::Clock().Milliseconds()) {
      due.push_back(FDue.front().second);
      FDue.erase(FDue.begin());
    }
    return due;
  }
  std::uint32_t Written() const { return FWritten; }

 private:
  std::int64_t FDelay;
  std::optional<std::uint32_t> FRefused;
  std::uint32_t FWritten = 0;
  std::vector<std::pair<std::int64_t, std::uint16_t>> FDue;
};

struct TSlowCase {
  const char* Name;
  std::int32_t Size;
  std::optional<std::uint32_t> Refused;
  TTransferOutcome Outcome;
};

class SlowDeviceTest : public RunnerTest, public ::testing::WithParamInterface<TSlowCase> {};

// Late answers to resent blocks pass for the blocks after them; a refusal that
// comes late, even after the last block was taken as accepted, must still
// fail the transfer. Tried with answers just slower than a resend and much
// slower, at many phases of the whole-second clock.
TEST_P(SlowDeviceTest, LateAnswersNeverTurnARefusalIntoSuccess) {
  const TSlowCase& row = GetParam();
  ReportEvery(1000, [this] { Report(0x8000); });
  for (const std::int64_t delay : {3100, 3500, 4200, 5000, 6500}) {
    for (int phase = 0; phase < 1000; phase += 50) {
      SCOPED_TRACE(::testing::Message() << "delay " << delay << " ms, phase " << phase << " ms");
      FTransfer = TBlockTransfer();
      FHost->Sends.clear();
      FHost->Resets = 0;
      FClock.Advance(1000 - FClock.Milliseconds() % 1000 + phase);
      TSlowDevice device(delay, row.Refused);
      FHost->Device = [&device](std::uint32_t block, int) { device.Receive(block); };
      auto* delivery = new vcl::TTimer(FForm);
      delivery->SetInterval(10);
      delivery->OnTimer = [this, &device](vcl::TObject*) {
        for (const std::uint16_t answer : device.TakeDue()) {
          Answer(answer);
        }
      };
      EXPECT_EQ(Run(row.Size), row.Outcome);
      EXPECT_EQ(FHost->Resets, row.Outcome == TTransferOutcome::Written ? 1 : 0);
      if (row.Outcome == TTransferOutcome::Written) {
        EXPECT_EQ(device.Written(), static_cast<std::uint32_t>(row.Size / 1024));
      }
      delete delivery;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Delays, SlowDeviceTest,
    ::testing::Values(
        TSlowCase{"EveryBlockWritten", 8 * 1024, std::nullopt, TTransferOutcome::Written},
        // The last block is refused: its refusal comes after every block seemed accepted.
        TSlowCase{"LastBlockRefused", 8 * 1024, 7, TTransferOutcome::Failed},
        TSlowCase{"LastOfSixRefused", 6 * 1024, 5, TTransferOutcome::Failed},
        TSlowCase{"MiddleBlockRefused", 8 * 1024, 3, TTransferOutcome::Failed},
        TSlowCase{"OnlyBlockRefused", 1024, 0, TTransferOutcome::Failed}),
    [](const auto& testCase) { return testCase.param.Name; });

// The device keeps telling that it is in update mode but never answers: each
// block goes out a bounded number of times, then the transfer fails.
TEST_F(RunnerTest, ReportingDeviceThatNeverAnswersFailsAfterTheLastSend) {
  ReportEvery(1000, [this] { Report(0x8000); });
  FHost->Device = [this](std::uint32_t, int sendCount) {
    if (sendCount > static_cast<int>(kMaxSendsPerBlock)) {
      CloseWindow();
    }
  };
  EXPECT_EQ(Run(4096), TTransferOutcome::Failed);
  EXPECT_EQ(FHost->Sends.size(), kMaxSendsPerBlock);
  EXPECT_EQ(FHost->Resets, 0);
  ASSERT_EQ(FHost->Messages.size(), 1u);
  EXPECT_EQ(FHost->Messages[0].Text, u"Сбой записи");
}

// A device that restarts in the middle reports working mode: the transfer
// fails at once instead of resending until the link time-out.
TEST_F(RunnerTest, DeviceThatLeftUpdateModeFailsTheTransferAtOnce) {
  FHost->Device = [this](std::uint32_t block, int) {
    if (block == 2) {
      Report(0x0000);
    } else {
      Answer(0);
    }
  };
  EXPECT_EQ(Run(4096), TTransferOutcome::Failed);
  EXPECT_EQ(SentOffsets(), (std::vector<std::uint32_t>{0, 1024, 2048}));
  EXPECT_EQ(FTransfer.Failure(), TFailure::LeftUpdateMode);
  EXPECT_LT(FClock.Milliseconds() - FHost->Sends.back().AtMilliseconds, kLinkTimeoutMilliseconds);
  EXPECT_EQ(FHost->Resets, 0);
}

}  // namespace
}  // namespace zarvik::update
