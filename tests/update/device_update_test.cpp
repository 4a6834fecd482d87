// One device's whole update through TDeviceUpdate, driven event by event on a
// driven microsecond clock against a fake port and, where a device is needed,
// a small fake device: no sockets, no sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zarvik/testing/fake_lan.h"
#include "zarvik/update/device_update.h"
#include "zarvik/update/next_step.h"

namespace zarvik::update {
namespace {

constexpr TEndpoint kDecoder{TIpv4Address(0x0142A8C0), 1309};     // 192.168.66.1
constexpr TEndpoint kScoreboard{TIpv4Address(0x0542A8C0), 2309};  // 192.168.66.5
const std::string kScoreboardBootText = ScoreboardBootText("BOARD 1");

class TRecordingObserver : public TUpdateObserver {
 public:
  void StepChanged(const TDeviceUpdate& device) override { Steps.push_back(device.Step()); }
  void ProgressChanged(const TDeviceUpdate& /*device*/, int position) override {
    Progress.push_back(position);
  }
  void LinkAlive(const TDeviceUpdate& /*device*/) override { ++LinkAlives; }

  std::vector<TUpdateStep> Steps;
  std::vector<int> Progress;
  int LinkAlives = 0;
};

class DeviceUpdateTest : public ::testing::Test {
 protected:
  TDeviceUpdate& Make(bool scoreboard = false) {
    FTarget = scoreboard ? TUpdateTarget{"192.168.66.5", kScoreboard, TDeviceKind::Scoreboard,
                                         kScoreboardBootText}
                         : TUpdateTarget{"192.168.66.1", kDecoder, TDeviceKind::Decoder, {}};
    if (scoreboard) {
      FFake.Endpoint = kScoreboard;
      FFake.Scoreboard = true;
      FFake.Name = "BOARD 1";
    }
    FDevice = std::make_unique<TDeviceUpdate>(FTarget, FSettings, FPort, FObserver);
    return *FDevice;
  }
  void Start(bool scoreboard = false) {
    Make(scoreboard);
    FDevice->Start();
  }
  // Ticks the update at its deadlines up to `until`, microseconds after kStart.
  void RunUntil(std::int64_t until) {
    for (int ticks = 0; ticks < 100'000; ++ticks) {
      const std::optional<std::int64_t> deadline = FDevice->Deadline();
      if (!deadline || *deadline > kStart + until) {
        FPort.Clock = std::max(FPort.Clock, kStart + until);
        return;
      }
      FPort.Clock = std::max(FPort.Clock, *deadline);
      FDevice->Tick(FPort.Clock);
    }
    FAIL() << "the update asks for ticks without end";
  }
  // A report of the target's address that came `at` after kStart.
  void Report(std::uint16_t kind, std::uint16_t value, std::int64_t at,
              std::optional<std::uint16_t> port = std::nullopt) {
    RunUntil(at);
    FDevice->Report(
        {kind, value,
         TEndpoint{FTarget.Destination.Address, port.value_or(FTarget.Destination.Port)},
         kStart + at});
  }

  // Runs the update against its device up to `until` after kStart, or until `stop` holds.
  void Simulate(std::int64_t until, const std::function<bool()>& stop = {}) {
    FLan.Simulate({[this] { return FDevice->Deadline(); },
                   [this] { FDevice->Tick(FPort.Clock); },
                   [this](const TDeviceReport& report) { FDevice->Report(report); },
                   {}},
                  until, stop);
  }
  bool DeviceHoldsTheImage() const {
    return FFake.Holds(std::span(FImage).first(static_cast<std::size_t>(FSettings.ImageSize)));
  }
  bool StepIs(TUpdateStep step) const { return FDevice->Step() == step; }

  std::vector<std::uint8_t> FImage = PatternImage();
  TUpdateSettings FSettings = FlashSettings(FImage);
  TFakePort FPort;
  TRecordingObserver FObserver;
  TUpdateTarget FTarget;
  std::unique_ptr<TDeviceUpdate> FDevice;
  TFakeLan FLan{FPort};
  TFakeDevice& FFake = FLan.Add(kDecoder);
};

// First contact at 0.5 s: the request goes out at once, and the device
// reports update mode 10 ms later, so the erase follows; the blocks, 60 ms
// apart, are answered in 10 ms. After CMD_RESET (0.65 s) the device is asked
// every 250 ms; it is deaf for 300 ms as it restarts, then reports working
// mode (0.96 s), is asked at once and 250 ms later, and its working-mode
// answer to that proves the restart at 1.22 s.
TEST_F(DeviceUpdateTest, DecoderIsFlashedStepByStep) {
  Start();
  Simulate(60 * kSecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Flashed);
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::None);
  EXPECT_EQ(FDevice->Place(), TDevicePlace::Untouched);
  EXPECT_FALSE(FDevice->FoundInUpdateMode());
  EXPECT_EQ(FDevice->AnsweredAs(), std::nullopt);
  EXPECT_EQ(FObserver.Steps, (std::vector<TUpdateStep>{TUpdateStep::UpdateMode, TUpdateStep::Erase,
                                                       TUpdateStep::Write, TUpdateStep::Restart,
                                                       TUpdateStep::Flashed}));
  EXPECT_EQ(FPort.Names(),
            (std::vector<std::string>{"ENTER_BOOT", "TEXT", "ERASE", "BLOCK 0", "BLOCK 1024",
                                      "BLOCK 2048", "RESET", "PROBE", "PROBE", "PROBE", "PROBE"}));
  for (const TDatagram& datagram : FPort.Sent) {
    EXPECT_EQ(datagram.To, kDecoder);
  }
  EXPECT_EQ(FPort.Sent[0].Bytes,
            std::vector<std::uint8_t>(FSettings.EnterBoot.begin(), FSettings.EnterBoot.end()));
  EXPECT_EQ(FPort.Sent[1].Bytes,
            std::vector<std::uint8_t>(kConsoleBootText.begin(), kConsoleBootText.end()));
  EXPECT_EQ(FPort.TimesOf("TEXT"), (std::vector<std::int64_t>{500 * kMillisecond}));
  EXPECT_EQ(FPort.TimesOf("PROBE"),
            (std::vector<std::int64_t>{650 * kMillisecond, 900 * kMillisecond, 960 * kMillisecond,
                                       1210 * kMillisecond}));
  EXPECT_EQ(std::string(FPort.Sent.back().Bytes.begin(), FPort.Sent.back().Bytes.end()),
            kProbeText);
  EXPECT_EQ(FPort.TimesOf("ERASE"), (std::vector<std::int64_t>{510 * kMillisecond}));
  EXPECT_EQ(FPort.TimesOf("BLOCK 0"), (std::vector<std::int64_t>{520 * kMillisecond}));
  EXPECT_EQ(FPort.TimesOf("BLOCK 1024"), (std::vector<std::int64_t>{580 * kMillisecond}));
  EXPECT_EQ(FPort.TimesOf("RESET"), (std::vector<std::int64_t>{650 * kMillisecond}));
  EXPECT_EQ(FDevice->ElapsedMicroseconds(), 1220 * kMillisecond);
  EXPECT_EQ(FDevice->WriteStartedAt(), kStart + 520 * kMillisecond);
  EXPECT_TRUE(DeviceHoldsTheImage());
  EXPECT_EQ(FDevice->BytesDone(), 2500u);
  EXPECT_EQ(FDevice->BytesTotal(), 2500u);
  EXPECT_EQ(FObserver.Progress, (std::vector<int>{0, 0, 50, 100}));
  ASSERT_TRUE(FDevice->Message().has_value());
  EXPECT_EQ(FDevice->Message()->Text, u"Запись завершена");
  EXPECT_EQ(FDevice->Deadline(), std::nullopt);
}

// A device that reports only when asked: the link's first probes heard it,
// and the engine's own questions show its update mode and its restart.
TEST_F(DeviceUpdateTest, QuietDecoderIsFlashedOnItsAnswers) {
  FFake.Faults.Quiet = true;
  Start();
  Report(REPORT_STATE, kWorkingMode, 150 * kMillisecond);
  Simulate(60 * kSecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Flashed);
  EXPECT_TRUE(DeviceHoldsTheImage());
  EXPECT_LT(FDevice->ElapsedMicroseconds(), 2 * kSecond);
}

// A scoreboard's boot text goes to it and, as it may answer elsewhere, is
// broadcast on the scoreboards' port as well.
TEST_F(DeviceUpdateTest, ScoreboardIsFlashedStepByStep) {
  Start(true);
  Simulate(60 * kSecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Flashed);
  EXPECT_EQ(FPort.Names(),
            (std::vector<std::string>{"TEXT", "BROADCAST TEXT", "ERASE", "BLOCK 0", "BLOCK 1024",
                                      "BLOCK 2048", "RESET", "PROBE", "PROBE", "PROBE", "PROBE"}));
  EXPECT_EQ(std::string(FPort.Sent.back().Bytes.begin(), FPort.Sent.back().Bytes.end()),
            kScoreboardCheckText);
  const std::vector<std::uint8_t> text(kScoreboardBootText.begin(), kScoreboardBootText.end());
  EXPECT_EQ(FPort.Sent[0].To, kScoreboard);
  EXPECT_EQ(FPort.Sent[0].Bytes, text);
  EXPECT_EQ(FPort.Sent[1].To.Port, 2309);
  EXPECT_EQ(FPort.Sent[1].Bytes, text);
  EXPECT_EQ(FPort.Sent[1].At, FPort.Sent[0].At);
  EXPECT_TRUE(DeviceHoldsTheImage());
}

struct TUpdateModeCase {
  const char* Name;
  // A working-mode report, ms after the start; none: silence.
  std::optional<std::int64_t> HeardAt;
  std::vector<std::int64_t> RequestsAt;  // ms
  TUpdateFailure Failure;
  const char* Reason;
  TDevicePlace Place;
};

class DeviceUpdateModeTest : public DeviceUpdateTest,
                             public ::testing::WithParamInterface<TUpdateModeCase> {};

// The first request waits until the probes have settled (100 ms) and the
// device has been heard, 1 s at most; then it repeats every 2 s until the
// step's time-out (10 s).
TEST_P(DeviceUpdateModeTest, RequestsFollowFirstContactAndRepeatUntilTheTimeOut) {
  const TUpdateModeCase& row = GetParam();
  Start();
  if (row.HeardAt) {
    Report(REPORT_STATE, kWorkingMode, *row.HeardAt * kMillisecond);
  }
  RunUntil(10 * kSecond - 1);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::UpdateMode);
  RunUntil(10 * kSecond);
  std::vector<std::int64_t> requests;
  for (const std::int64_t at : row.RequestsAt) {
    requests.push_back(at * kMillisecond);
  }
  EXPECT_EQ(FPort.TimesOf("ENTER_BOOT"), requests);
  EXPECT_EQ(FPort.TimesOf("TEXT"), requests);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Failed);
  EXPECT_EQ(FDevice->Failure(), row.Failure);
  EXPECT_EQ(FDevice->Reason(), row.Reason);
  EXPECT_EQ(FDevice->Place(), row.Place);
  EXPECT_EQ(FDevice->ElapsedMicroseconds(), 10 * kSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, DeviceUpdateModeTest,
    ::testing::Values(TUpdateModeCase{"Silent",
                                      std::nullopt,
                                      {1000, 3000, 5000, 7000, 9000},
                                      TUpdateFailure::NoAnswer,
                                      "no answer",
                                      TDevicePlace::InUpdateMode},
                      // Heard during the probes: the request waits for them to settle.
                      TUpdateModeCase{"HeardDuringTheProbes",
                                      50,
                                      {100, 2100, 4100, 6100, 8100},
                                      TUpdateFailure::NotInUpdateMode,
                                      "did not enter update mode",
                                      TDevicePlace::Untouched},
                      TUpdateModeCase{"HeardAfterTheProbes",
                                      300,
                                      {300, 2300, 4300, 6300, 8300},
                                      TUpdateFailure::NotInUpdateMode,
                                      "did not enter update mode",
                                      TDevicePlace::Untouched},
                      // Heard only after the first request went out without it.
                      TUpdateModeCase{"HeardLate",
                                      1500,
                                      {1000, 3000, 5000, 7000, 9000},
                                      TUpdateFailure::NotInUpdateMode,
                                      "did not enter update mode",
                                      TDevicePlace::Untouched}),
    [](const auto& testCase) { return testCase.param.Name; });

struct TWrongKindCase {
  const char* Name;
  bool Scoreboard;  // the target
  std::uint16_t StateWord;
  std::uint16_t Port;
  TDeviceKind AnsweredAs;
  const char* Says;
};

class DeviceWrongKindTest : public DeviceUpdateTest,
                            public ::testing::WithParamInterface<TWrongKindCase> {};

// A device of another kind would never enter the update mode asked for: the
// update fails at its first report, sending nothing, and says what it is.
TEST_P(DeviceWrongKindTest, FailsAtOnceNamingTheKind) {
  const TWrongKindCase& row = GetParam();
  Start(row.Scoreboard);
  Report(REPORT_STATE, row.StateWord, 50 * kMillisecond, row.Port);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Failed);
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::WrongKind);
  const std::string words = ReasonWords(*FDevice);
  EXPECT_NE(words.find(row.Says), std::string::npos) << words;
  EXPECT_EQ(FDevice->AnsweredAs(), row.AnsweredAs);
  EXPECT_EQ(FDevice->ElapsedMicroseconds(), 50 * kMillisecond);
  RunUntil(60 * kSecond);
  EXPECT_TRUE(FPort.Sent.empty());
  EXPECT_EQ(FDevice->Place(), TDevicePlace::Untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DeviceWrongKindTest,
    ::testing::Values(
        TWrongKindCase{"Console", false, 0xAB54, 1309, TDeviceKind::Console,
                       "answers as a console, not a decoder"},
        TWrongKindCase{"Repeater", false, 0x4000, 1309, TDeviceKind::Repeater,
                       "answers as a repeater, not a decoder"},
        TWrongKindCase{"ScoreboardForADecoder", false, kWorkingMode, 2309, TDeviceKind::Scoreboard,
                       "answers as a scoreboard, not a decoder; flash it with --scoreboard -t "
                       "192.168.66.1"},
        TWrongKindCase{"DecoderForAScoreboard", true, kWorkingMode, 1309, TDeviceKind::Decoder,
                       "answers as a decoder, not a scoreboard"},
        TWrongKindCase{"ConsoleForAScoreboard", true, 0xAB54, 2309, TDeviceKind::Console,
                       "answers as a console, not a scoreboard"}),
    [](const auto& testCase) { return testCase.param.Name; });

// Asked for update mode, it answered as another kind: the request did not take.
TEST_F(DeviceUpdateTest, WrongKindAfterTheRequestLeavesItUntouched) {
  Start();
  Report(REPORT_STATE, 0xAB54, 1500 * kMillisecond);
  EXPECT_EQ(FPort.TimesOf("TEXT"), (std::vector<std::int64_t>{1 * kSecond}));
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::WrongKind);
  EXPECT_EQ(FDevice->Place(), TDevicePlace::Untouched);
}

// Seen in update mode once, it may still be there, whatever it reported after.
TEST_F(DeviceUpdateTest, DeviceSeenInUpdateModeIsLeftThere) {
  Start(true);
  Report(REPORT_STATE, kWorkingMode, 300 * kMillisecond, 2309);
  Report(REPORT_STATE, kUpdateMode, 1300 * kMillisecond, 1309);
  ASSERT_EQ(FDevice->Step(), TUpdateStep::Erase);
  FDevice->Interrupt();
  EXPECT_EQ(FDevice->Place(), TDevicePlace::PartialImage);
}

// A scoreboard heard once on its own port is one, whatever port it reports from later.
TEST_F(DeviceUpdateTest, ScoreboardHeardOnItsPortIsNoDecoderLater) {
  Start(true);
  Report(REPORT_STATE, kWorkingMode, 300 * kMillisecond, 2309);
  Report(REPORT_STATE, kUpdateMode, 1300 * kMillisecond, 1309);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Erase);
}

// Found in update mode at its first report: nothing to ask, the erase goes out at once.
TEST_F(DeviceUpdateTest, DeviceFoundInUpdateModeIsErasedAtOnce) {
  Start();
  Report(REPORT_STATE, 0x8003, 50 * kMillisecond);
  EXPECT_TRUE(FDevice->FoundInUpdateMode());
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Erase);
  EXPECT_EQ(FPort.Names(), (std::vector<std::string>{"ERASE"}));
  EXPECT_EQ(FPort.TimesOf("ERASE"), (std::vector<std::int64_t>{50 * kMillisecond}));
}

// Found in update mode, the device may have been asked by someone else just
// before: a working-mode report sent before that may still come as late as
// an answer can, so a report soon after CMD_RESET proves no restart.
TEST_F(DeviceUpdateTest, DeviceFoundInUpdateModeNeedsTheSameRestartProof) {
  FSettings.ImageSize = 1000;
  Start();
  Report(REPORT_STATE, kUpdateMode, 50 * kMillisecond);
  Report(REPORT_ERASED, 0, 100 * kMillisecond);
  Report(REPORT_BLOCK_RESULT, 0, 110 * kMillisecond);
  ASSERT_EQ(FDevice->Step(), TUpdateStep::Restart);
  // 0.15 s after the device reported update mode.
  Report(REPORT_STATE, kWorkingMode, 200 * kMillisecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Restart);
  Report(REPORT_STATE, kWorkingMode, 5 * kSecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Flashed);
}

// Found in update mode, but answering as another kind: it is left in update mode.
TEST_F(DeviceUpdateTest, DeviceFoundInUpdateModeAsAnotherKindStaysThere) {
  Start();
  Report(REPORT_STATE, kUpdateMode, 50 * kMillisecond, 2309);
  EXPECT_TRUE(FDevice->FoundInUpdateMode());
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::WrongKind);
  EXPECT_EQ(FDevice->Place(), TDevicePlace::InUpdateMode);
  EXPECT_TRUE(FPort.Sent.empty());
}

TEST_F(DeviceUpdateTest, EraseIsRepeatedEveryTwoSecondsUntilTheTimeOut) {
  FFake.LostOnTheWay = {"ERASE"};
  Start();
  Simulate(60 * kSecond);
  EXPECT_EQ(FPort.TimesOf("ERASE"),
            (std::vector<std::int64_t>{510 * kMillisecond, 2510 * kMillisecond, 4510 * kMillisecond,
                                       6510 * kMillisecond, 8510 * kMillisecond}));
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::EraseNotAcknowledged);
  EXPECT_EQ(FDevice->Reason(), "the erase was not acknowledged");
  EXPECT_EQ(FDevice->ElapsedMicroseconds(), 10510 * kMillisecond);
  EXPECT_EQ(FDevice->Place(), TDevicePlace::PartialImage);
}

// The erase acknowledged: the first block goes out at once, at the first tick.
TEST_F(DeviceUpdateTest, ErasedReportStartsTheTransfer) {
  Start();
  Report(REPORT_STATE, kUpdateMode, 50 * kMillisecond);
  Report(REPORT_ERASED, 0, 1700 * kMillisecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Write);
  EXPECT_EQ(FDevice->Deadline(), kStart + 1700 * kMillisecond);
  RunUntil(1700 * kMillisecond);
  EXPECT_EQ(FPort.Names(), (std::vector<std::string>{"ERASE", "BLOCK 0"}));
  EXPECT_EQ(FDevice->WriteStartedAt(), kStart + 1700 * kMillisecond);
}

// A device that restarts by itself during the transfer reports working mode
// at once: that report (at 0.59 s, block 1024 went out at 0.58 s) ends the
// transfer.
TEST_F(DeviceUpdateTest, DeviceRestartingMidTransferFailsAsLeftUpdateMode) {
  FFake.Faults.RestartAtBlock = 1;
  Start();
  Simulate(60 * kSecond);
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::LeftUpdateMode);
  EXPECT_EQ(FDevice->Reason(), "the device left update mode at offset 1024");
  EXPECT_EQ(FDevice->ElapsedMicroseconds(), 590 * kMillisecond);
  EXPECT_EQ(FDevice->Place(), TDevicePlace::PartialImage);
  ASSERT_TRUE(FDevice->Message().has_value());
  EXPECT_EQ(FDevice->Message()->Text, u"Сбой записи");
  EXPECT_TRUE(FPort.TimesOf("RESET").empty());
}

struct TBlockBoundCase {
  const char* Name;
  std::optional<std::int64_t> BlockTimeout;  // s
  std::int64_t FailsAt;                      // ms after the start
  const char* Reason;
};

class DeviceBlockBoundTest : public DeviceUpdateTest,
                             public ::testing::WithParamInterface<TBlockBoundCase> {};

// A device that reports update mode but never answers block 0 (first sent at
// 0.52 s): the update fails after the block time-out, or after the
// transfer's own ten sends, the first resend 2.5 s after it, the rest 3 s apart.
TEST_P(DeviceBlockBoundTest, UnansweredBlockFailsTheUpdate) {
  const TBlockBoundCase& row = GetParam();
  if (row.BlockTimeout) {
    FSettings.BlockTimeoutMicroseconds = *row.BlockTimeout * kSecond;
  }
  FFake.Faults.IgnoredBlocks = {0};
  Start();
  Simulate(row.FailsAt * kMillisecond - 1);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Write);
  Simulate(120 * kSecond);
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::TooManySends);
  EXPECT_EQ(FDevice->Reason(), row.Reason);
  EXPECT_EQ(FDevice->ElapsedMicroseconds(), row.FailsAt * kMillisecond);
  EXPECT_EQ(FDevice->Place(), TDevicePlace::PartialImage);
  EXPECT_TRUE(FPort.TimesOf("RESET").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, DeviceBlockBoundTest,
    ::testing::Values(TBlockBoundCase{"BlockTimeOut", 20, 20520,
                                      "the block at offset 0 was not accepted within 20 s"},
                      TBlockBoundCase{"TenSends", std::nullopt, 30020,
                                      "no answer to the block at offset 0 after 10 sends"}),
    [](const auto& testCase) { return testCase.param.Name; });

struct TUnkindCase {
  const char* Name;
  devsim::TFaults Faults;
  TUpdateFailure Failure;  // None: flashed, the device holding the image
};

devsim::TFaults Unkind(const std::function<void(devsim::TFaults&)>& set) {
  devsim::TFaults faults;
  set(faults);
  return faults;
}

class DeviceUnkindTest : public DeviceUpdateTest,
                         public ::testing::WithParamInterface<TUnkindCase> {};

// The simulator's faults, as the LAN tests give them: copies, lost and slow
// answers, quiet devices and reboots end in an exact image, or in a failure
// that restarts nothing.
TEST_P(DeviceUnkindTest, UnkindDeviceEndsExactOrFailsHonestly) {
  const TUnkindCase& row = GetParam();
  FFake.Faults = row.Faults;
  Start();
  Simulate(120 * kSecond);
  ASSERT_TRUE(FDevice->Finished());
  EXPECT_EQ(FDevice->Failure(), row.Failure) << FDevice->Reason();
  if (row.Failure == TUpdateFailure::None) {
    EXPECT_EQ(FDevice->Step(), TUpdateStep::Flashed);
    EXPECT_TRUE(DeviceHoldsTheImage());
  } else {
    EXPECT_TRUE(FPort.TimesOf("RESET").empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceUnkindTest,
    ::testing::Values(
        // Every answer and report copied 5 ms later; block 1's first send lost.
        TUnkindCase{"Copies", Unkind([](devsim::TFaults& faults) {
                      faults.DuplicatePercent = 100;
                      faults.DuplicateMilliseconds = 5;
                      faults.LostFirstSends = {1};
                    }),
                    TUpdateFailure::None},
        // Copied 60 ms later: the copy of the working-mode report made just
        // before the update mode comes after the first block, which cannot be
        // told from a reboot.
        TUnkindCase{"LateCopies", Unkind([](devsim::TFaults& faults) {
                      faults.DuplicatePercent = 100;
                      faults.DuplicateMilliseconds = 60;
                    }),
                    TUpdateFailure::LeftUpdateMode},
        // Block 1's answer 1.5 s late, the device hearing nothing meanwhile.
        TUnkindCase{"SlowBlock", Unkind([](devsim::TFaults& faults) {
                      faults.SlowBlocks = {1};
                      faults.SlowMilliseconds = 1500;
                    }),
                    TUpdateFailure::None},
        // Silent for 3.2 s, beyond the link time-out.
        TUnkindCase{"SlowerThanTheLinkTimeOut", Unkind([](devsim::TFaults& faults) {
                      faults.SlowBlocks = {1};
                      faults.SlowMilliseconds = 3200;
                    }),
                    TUpdateFailure::LinkTimedOut},
        // Every answer 1.5 s late from a device that reports only when asked.
        TUnkindCase{"QuietAndSlow", Unkind([](devsim::TFaults& faults) {
                      faults.SlowEveryBlock = true;
                      faults.SlowMilliseconds = 1500;
                      faults.Quiet = true;
                    }),
                    TUpdateFailure::None},
        // The first erase and the first block answer lost.
        TUnkindCase{"LostAnswers", Unkind([](devsim::TFaults& faults) {
                      faults.LostFirstAnswers = {"CMD_ERASE", "CMD_BLOCK_RESULT"};
                    }),
                    TUpdateFailure::None},
        // A watchdog reboot at block 2, its flash wiped: its working-mode
        // report ends the transfer.
        TUnkindCase{"RebootWipes", Unkind([](devsim::TFaults& faults) {
                      faults.RebootAtBlock = 2;
                      faults.RebootWipes = true;
                    }),
                    TUpdateFailure::LeftUpdateMode}),
    [](const auto& testCase) { return testCase.param.Name; });

// The update of a 1000-byte image up to CMD_RESET, on a link whose answers
// come `answerDelay` after each send; the boot request goes out at 100 ms.
class DeviceRestartTest : public DeviceUpdateTest {
 protected:
  // When CMD_RESET went out, after kStart.
  std::int64_t ReachRestart(std::int64_t answerDelay) {
    FSettings.ImageSize = 1000;
    Start();
    Report(REPORT_STATE, kWorkingMode, 100 * kMillisecond);
    Report(REPORT_STATE, kUpdateMode, 200 * kMillisecond);
    Report(REPORT_ERASED, 0, 300 * kMillisecond);
    Report(REPORT_BLOCK_RESULT, 0, 300 * kMillisecond + answerDelay);
    EXPECT_EQ(FDevice->Step(), TUpdateStep::Restart);
    EXPECT_EQ(FPort.TimesOf("TEXT").front(), 100 * kMillisecond);
    return FPort.TimesOf("RESET").at(0);
  }
};

struct TRestartCase {
  const char* Name;
  // State reports after CMD_RESET: ms after it, and whether update mode.
  std::vector<std::pair<std::int64_t, bool>> Reports;
  // The report that proves the restart, by its index; none: not proven.
  std::optional<std::size_t> ProvenBy;
};

class DeviceRestartProofTest : public DeviceRestartTest,
                               public ::testing::WithParamInterface<TRestartCase> {};

// Any report after CMD_RESET may have been on its way before it: the restart
// is proven by a second working-mode answer to a probe sent after the first,
// with no update-mode answer between them.
TEST_P(DeviceRestartProofTest, WorkingModeCountsOnlyAsAnAnswerToALaterProbe) {
  const TRestartCase& row = GetParam();
  const std::int64_t reset = ReachRestart(10 * kMillisecond);
  for (std::size_t i = 0; i < row.Reports.size(); ++i) {
    const auto [at, updateMode] = row.Reports[i];
    Report(REPORT_STATE, updateMode ? kUpdateMode : kWorkingMode, reset + at * kMillisecond);
    const bool proven = row.ProvenBy && i >= *row.ProvenBy;
    EXPECT_EQ(FDevice->Step(), proven ? TUpdateStep::Flashed : TUpdateStep::Restart)
        << "after report " << i;
  }
  EXPECT_EQ(FDevice->Place(), row.ProvenBy ? TDevicePlace::Untouched : TDevicePlace::NotRestarted);
  EXPECT_EQ(FPort.TimesOf("RESET").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, DeviceRestartProofTest,
    ::testing::Values(
        // The working-mode answer is asked to be repeated at once, and again a
        // probe interval later.
        TRestartCase{"AnIntervalApart", {{500, false}, {510, false}, {760, false}}, 2},
        // An old working-mode report, and the device answers in update mode after it.
        TRestartCase{"OldReportThenUpdateMode",
                     {{300, false}, {310, true}, {500, false}, {510, false}, {760, false}},
                     4},
        // Old reports in a burst, one right after the probe the first brought.
        TRestartCase{"BurstOfOldReports",
                     {{300, false}, {300, false}, {301, false}, {302, true}, {560, false}},
                     std::nullopt},
        TRestartCase{"UpdateModeOnly", {{300, true}, {600, true}}, std::nullopt}),
    [](const auto& testCase) { return testCase.param.Name; });

struct TResendCase {
  const char* Name;
  std::int64_t AnswerDelay;  // ms
  // How long after CMD_RESET an update-mode report still may be an old one:
  // the lost-answer time.
  std::int64_t Wait;  // ms
};

class DeviceResetResendTest : public DeviceRestartTest,
                              public ::testing::WithParamInterface<TResendCase> {};

// An update-mode report that cannot predate CMD_RESET means the restart was
// lost: CMD_RESET goes out again.
TEST_P(DeviceResetResendTest, UpdateModeAfterTheResetSendsItAgain) {
  const TResendCase& row = GetParam();
  const std::int64_t reset = ReachRestart(row.AnswerDelay * kMillisecond);
  const std::int64_t wait = row.Wait * kMillisecond;
  Report(REPORT_STATE, kUpdateMode, reset + wait - 1);
  EXPECT_EQ(FPort.TimesOf("RESET"), (std::vector<std::int64_t>{reset}));
  Report(REPORT_STATE, kUpdateMode, reset + wait + 1);
  EXPECT_EQ(FPort.TimesOf("RESET"), (std::vector<std::int64_t>{reset, reset + wait + 1}));
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Restart);
}

INSTANTIATE_TEST_SUITE_P(Links, DeviceResetResendTest,
                         ::testing::Values(TResendCase{"Fast", 10, 1010},
                                           TResendCase{"Slow", 2400, 4800}),
                         [](const auto& testCase) { return testCase.param.Name; });

// Every one of the five resets has its chance: the update fails only once the
// device has answered in update mode after the fifth, and then it needs a
// new flash, as a device whose image does not check stays in update mode.
TEST_F(DeviceRestartTest, StaysInUpdateModeAfterFiveResets) {
  FSettings.StepTimeoutMicroseconds = 60 * kSecond;
  const std::int64_t reset = ReachRestart(10 * kMillisecond);
  for (std::int64_t second = 1; second <= 20 && !FDevice->Finished(); ++second) {
    Report(REPORT_STATE, kUpdateMode, reset + second * kSecond);
  }
  EXPECT_EQ(FPort.TimesOf("RESET"),
            (std::vector<std::int64_t>{reset, reset + 2 * kSecond, reset + 4 * kSecond,
                                       reset + 6 * kSecond, reset + 8 * kSecond}));
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::StayedInUpdateMode);
  EXPECT_EQ(FDevice->Reason(), "written, but the device stayed in update mode after 5 restarts");
  EXPECT_EQ(FDevice->ElapsedMicroseconds(), reset + 10 * kSecond);
  EXPECT_EQ(FDevice->Place(), TDevicePlace::ImageNotTaken);
}

TEST_F(DeviceRestartTest, NoProofByTheStepTimeOutFails) {
  const std::int64_t reset = ReachRestart(10 * kMillisecond);
  RunUntil(reset + 10 * kSecond - 1);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Restart);
  RunUntil(reset + 10 * kSecond);
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::NotBackInWorkingMode);
  EXPECT_EQ(FDevice->Reason(), "written, but the device did not answer after the restart");
  EXPECT_EQ(FDevice->Place(), TDevicePlace::NotRestarted);
  ASSERT_TRUE(FDevice->Message().has_value());
  EXPECT_EQ(FDevice->Message()->Text, u"Запись завершена");
}

struct TInterruptCase {
  const char* Name;
  // Interrupted as soon as the update is here; Queued: before Start.
  TUpdateStep Step;
  // Whether the first request went out before.
  bool Asked;
  const char* Reason;
  TDevicePlace Place;
};

class DeviceInterruptTest : public DeviceUpdateTest,
                            public ::testing::WithParamInterface<TInterruptCase> {};

TEST_P(DeviceInterruptTest, NothingIsSentAfterTheInterrupt) {
  const TInterruptCase& row = GetParam();
  Make();
  if (row.Step != TUpdateStep::Queued) {
    FDevice->Start();
    Simulate(60 * kSecond, [&] { return StepIs(row.Step) && (!row.Asked || !FPort.Sent.empty()); });
    ASSERT_EQ(FDevice->Step(), row.Step);
  }
  const std::size_t sent = FPort.Sent.size();
  FDevice->Interrupt();
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Interrupted);
  EXPECT_EQ(FObserver.Steps.back(), TUpdateStep::Interrupted);
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::Interrupted);
  EXPECT_EQ(FDevice->Reason(), row.Reason);
  EXPECT_EQ(FDevice->Place(), row.Place);
  EXPECT_EQ(FDevice->Deadline(), std::nullopt);
  const std::int64_t elapsed = FDevice->ElapsedMicroseconds();
  // The device goes on reporting and answering what it got.
  Simulate(120 * kSecond);
  for (std::int64_t at = 0; at <= 120 * kSecond; at += 500 * kMillisecond) {
    FDevice->Tick(kStart + at);
  }
  EXPECT_EQ(FPort.Sent.size(), sent);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Interrupted);
  EXPECT_EQ(FDevice->ElapsedMicroseconds(), elapsed);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DeviceInterruptTest,
    ::testing::Values(TInterruptCase{"Queued", TUpdateStep::Queued, false, "not started",
                                     TDevicePlace::Untouched},
                      TInterruptCase{"BeforeTheFirstRequest", TUpdateStep::UpdateMode, false,
                                     "interrupted while entering update mode",
                                     TDevicePlace::Untouched},
                      TInterruptCase{"UpdateMode", TUpdateStep::UpdateMode, true,
                                     "interrupted while entering update mode",
                                     TDevicePlace::InUpdateMode},
                      TInterruptCase{"Erase", TUpdateStep::Erase, false,
                                     "interrupted while erasing", TDevicePlace::PartialImage},
                      TInterruptCase{"Write", TUpdateStep::Write, false,
                                     "interrupted while writing", TDevicePlace::PartialImage},
                      TInterruptCase{"Restart", TUpdateStep::Restart, false,
                                     "interrupted while restarting", TDevicePlace::NotRestarted}),
    [](const auto& testCase) { return testCase.param.Name; });

struct TSendFailureCase {
  const char* Name;
  int Accepted;  // sends the platform takes before it refuses
  TDevicePlace Place;
};

class DeviceSendFailureTest : public DeviceUpdateTest,
                              public ::testing::WithParamInterface<TSendFailureCase> {};

// A datagram the platform refuses ends the update at once with its reason;
// nothing more is tried. The device reports only when asked, so that the
// question for its state is among the sends.
TEST_P(DeviceSendFailureTest, RefusedSendFailsWithThePortsError) {
  const TSendFailureCase& row = GetParam();
  FFake.Faults.Quiet = true;
  FPort.RefuseFrom = row.Accepted;
  Start();
  Simulate(120 * kSecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Failed);
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::SendFailed);
  EXPECT_EQ(FDevice->Reason(), "could not be sent: Network is unreachable");
  EXPECT_EQ(FPort.Attempts, row.Accepted + 1);
  EXPECT_EQ(FDevice->Place(), row.Place);
  EXPECT_EQ(FDevice->Deadline(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Sends, DeviceSendFailureTest,
                         ::testing::Values(
                             // CMD_ENTER_BOOT refused: the boot text does not follow.
                             TSendFailureCase{"BootRequest", 0, TDevicePlace::InUpdateMode},
                             TSendFailureCase{"BootText", 1, TDevicePlace::InUpdateMode},
                             // The question for the state it is in after the request.
                             TSendFailureCase{"Probe", 2, TDevicePlace::InUpdateMode},
                             TSendFailureCase{"Erase", 3, TDevicePlace::PartialImage},
                             TSendFailureCase{"FirstBlock", 4, TDevicePlace::PartialImage},
                             TSendFailureCase{"LastBlock", 6, TDevicePlace::PartialImage},
                             TSendFailureCase{"Reset", 7, TDevicePlace::NotRestarted}),
                         [](const auto& testCase) { return testCase.param.Name; });

// The window's procedure: the operator asked for the update mode, so the
// update begins with the erase, and ends as soon as CMD_RESET is out.
TEST_F(DeviceUpdateTest, BeginningAtTheEraseEndsWrittenRightAfterTheReset) {
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  FFake.StartsInUpdateMode = true;
  Start();
  Simulate(60 * kSecond, [this] { return FDevice->Finished(); });
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Written);
  EXPECT_EQ(FObserver.Steps, (std::vector<TUpdateStep>{TUpdateStep::Erase, TUpdateStep::Write,
                                                       TUpdateStep::Written}));
  EXPECT_EQ(FPort.Names(),
            (std::vector<std::string>{"ERASE", "BLOCK 0", "BLOCK 1024", "BLOCK 2048", "RESET"}));
  EXPECT_EQ(FPort.Sent.front().At, kStart);
  EXPECT_EQ(FDevice->ElapsedMicroseconds(), FPort.Sent.back().At - kStart);
  ASSERT_TRUE(FDevice->Message().has_value());
  EXPECT_EQ(FDevice->Message()->Text, u"Запись завершена");
  EXPECT_EQ(FDevice->Place(), TDevicePlace::NotRestarted);
  EXPECT_EQ(FDevice->Deadline(), std::nullopt);
  EXPECT_TRUE(DeviceHoldsTheImage());
  Simulate(120 * kSecond);
  EXPECT_EQ(FPort.Sent.size(), 5u);
}

// As the window's erase always was: sent once, and armed until its
// acknowledgement, however late; the operator erases again if none comes.
TEST_F(DeviceUpdateTest, AnEraseBegunWithIsSentOnceAndAwaitedWithoutEnd) {
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  Start();
  EXPECT_EQ(FDevice->Deadline(), std::nullopt);
  Report(REPORT_STATE, kUpdateMode, 600 * kSecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Erase);
  EXPECT_EQ(FDevice->Place(), TDevicePlace::PartialImage);
  EXPECT_EQ(FPort.Names(), std::vector<std::string>{"ERASE"});
  Report(REPORT_ERASED, 0, 601 * kSecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Write);
  RunUntil(602 * kSecond);
  ASSERT_EQ(FPort.Names(), (std::vector<std::string>{"ERASE", "BLOCK 0"}));
  EXPECT_GE(FPort.Sent.back().At, kStart + 601 * kSecond);
}

// The operator erases again: only while the erase waits does it go out again.
TEST_F(DeviceUpdateTest, AnEraseAskedAgainGoesOutOnlyWhileItWaits) {
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  Start();
  RunUntil(5 * kSecond);
  FDevice->EraseAgain();
  EXPECT_EQ(FPort.TimesOf("ERASE"), (std::vector<std::int64_t>{0, 5 * kSecond}));
  Report(REPORT_ERASED, 0, 6 * kSecond);
  ASSERT_EQ(FDevice->Step(), TUpdateStep::Write);
  FDevice->EraseAgain();
  EXPECT_EQ(FPort.TimesOf("ERASE").size(), 2u);
}

TEST_F(DeviceUpdateTest, AnEraseAcknowledgedWithoutAnImageFails) {
  FSettings.ImageSize = 0;
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  FFake.StartsInUpdateMode = true;
  Start();
  Simulate(60 * kSecond, [this] { return FDevice->Finished(); });
  EXPECT_EQ(FDevice->Failure(), TUpdateFailure::NoImage);
  ASSERT_TRUE(FDevice->Message().has_value());
  EXPECT_EQ(FDevice->Message()->Text, u"Не указан файл прошивки");
  EXPECT_EQ(FPort.Names(), std::vector<std::string>{"ERASE"});
}

// The link is gone: the update ends without a word to anyone.
TEST_F(DeviceUpdateTest, AbandonEndsSilently) {
  Start();
  Simulate(60 * kSecond, [this] { return StepIs(TUpdateStep::Write); });
  const std::size_t sent = FPort.Sent.size();
  const std::size_t steps = FObserver.Steps.size();
  FDevice->Abandon();
  Simulate(120 * kSecond);
  EXPECT_EQ(FPort.Sent.size(), sent);
  EXPECT_EQ(FObserver.Steps.size(), steps);
  EXPECT_FALSE(FDevice->Message().has_value());
  EXPECT_EQ(FDevice->Deadline(), std::nullopt);
  EXPECT_TRUE(FDevice->Finished());
}

}  // namespace
}  // namespace zarvik::update
