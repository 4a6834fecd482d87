// Many devices' updates interleaved through TUpdateBatch, driven event by
// event on a driven microsecond clock: a fake port that records every send and
// the one wake the batch asks for, and small fake devices behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zarvik/testing/fake_lan.h"
#include "zarvik/update/device_update.h"
#include "zarvik/update/update_batch.h"

namespace zarvik::update {
namespace {

// 192.168.66.<last>
constexpr TIpv4Address Address(std::uint32_t last) {
  return TIpv4Address(0x0042A8C0u | (last << 24));
}

struct TStepChange {
  TIpv4Address Address;
  TUpdateStep Step;
  std::int64_t At;
};

class TRecordingObserver : public TUpdateObserver {
 public:
  explicit TRecordingObserver(TFakePort& port) : FPort(port) {}
  void StepChanged(const TDeviceUpdate& device) override {
    Changes.push_back({device.Target().Destination.Address, device.Step(), FPort.Clock});
  }
  void OtherScoreboardRestarting(const TEndpoint& scoreboard) override {
    Restarting.push_back(scoreboard);
  }

  std::vector<TStepChange> Changes;
  std::vector<TEndpoint> Restarting;

 private:
  TFakePort& FPort;
};

class UpdateBatchTest : public ::testing::Test {
 protected:
  // A decoder target at 192.168.66.<last>, with its device.
  void AddDecoder(std::uint32_t last) {
    const TFakeDevice& device = FLan.Add({Address(last), 1309});
    FTargets.push_back(
        {"192.168.66." + std::to_string(last), device.Endpoint, TDeviceKind::Decoder, {}});
  }
  // A scoreboard at 192.168.66.<last> of that name, which enters update mode
  // on its name's boot text.
  void AddScoreboard(std::uint32_t last, const std::string& name, bool target = true) {
    TFakeDevice& device = FLan.Add({Address(last), 2309});
    device.Scoreboard = true;
    device.Name = name;
    if (target) {
      FTargets.push_back({"192.168.66." + std::to_string(last), device.Endpoint,
                          TDeviceKind::Scoreboard, ScoreboardBootText(name)});
    }
  }
  TFakeDevice& Device(std::uint32_t last) {
    return *std::find_if(FLan.Devices.begin(), FLan.Devices.end(), [last](const auto& device) {
      return device.Endpoint.Address == Address(last);
    });
  }
  const TDeviceUpdate& Update(std::uint32_t last) const {
    for (const auto& update : FBatch->Devices()) {
      if (update->Target().Destination.Address == Address(last)) {
        return *update;
      }
    }
    throw std::logic_error("no such target");
  }
  void Make() { FBatch = std::make_unique<TUpdateBatch>(FPort, FObserver, FSettings, FTargets); }
  void Start() {
    Make();
    FBatch->Start();
  }
  void Report(std::uint16_t kind, std::uint16_t value, TEndpoint from) {
    FBatch->Report({kind, value, from, FPort.Clock});
  }

  // Runs the batch and its devices up to `until` after the start, or until
  // `stop` holds; the batch is ticked only at the wake it asked for.
  void Simulate(std::int64_t until, const std::function<bool()>& stop = {}) {
    FLan.Simulate({[this] { return FPort.Wake; }, [this] { FBatch->Tick(); },
                   [this](const TDeviceReport& report) { FBatch->Report(report); },
                   [this] { CheckInvariants(); }},
                  until, stop);
  }
  // While a device is active, the batch's one wake is the earliest of their deadlines.
  void CheckInvariants() {
    std::optional<std::int64_t> earliest;
    int active = 0;
    int scoreboardsAsking = 0;
    for (const auto& update : FBatch->Devices()) {
      if (!IsActive(update->Step())) {
        continue;
      }
      ++active;
      if (update->Target().Kind == TDeviceKind::Scoreboard &&
          update->Step() == TUpdateStep::UpdateMode) {
        ++scoreboardsAsking;
      }
      if (const std::optional<std::int64_t> deadline = update->Deadline()) {
        earliest = earliest ? std::min(*earliest, *deadline) : *deadline;
      }
    }
    FMostActive = std::max(FMostActive, active);
    EXPECT_LE(scoreboardsAsking, 1) << "at " << FPort.Clock - kStart;
    if (active > 0) {
      EXPECT_EQ(FPort.Wake, earliest) << "at " << FPort.Clock - kStart;
    }
  }
  // When each target first left the queue, in the order they did.
  std::vector<TIpv4Address> StartOrder() const {
    std::vector<TIpv4Address> order;
    for (const TStepChange& change : FObserver.Changes) {
      if (std::find(order.begin(), order.end(), change.Address) == order.end()) {
        order.push_back(change.Address);
      }
    }
    return order;
  }
  // When the target first took the step, after the start.
  std::optional<std::int64_t> FirstChange(std::uint32_t last, TUpdateStep step) const {
    for (const TStepChange& change : FObserver.Changes) {
      if (change.Address == Address(last) && change.Step == step) {
        return change.At - kStart;
      }
    }
    return std::nullopt;
  }
  std::vector<TDatagram> SentTo(std::uint32_t last) const {
    std::vector<TDatagram> sent;
    std::copy_if(FPort.Sent.begin(), FPort.Sent.end(), std::back_inserter(sent),
                 [last](const auto& datagram) {
                   return !datagram.Broadcast && datagram.To.Address == Address(last);
                 });
    return sent;
  }

  std::vector<std::uint8_t> FImage = PatternImage();
  TUpdateSettings FSettings = FlashSettings(FImage);
  TFakePort FPort;
  TRecordingObserver FObserver{FPort};
  std::vector<TUpdateTarget> FTargets;
  TFakeLan FLan{FPort};
  std::unique_ptr<TUpdateBatch> FBatch;
  int FMostActive = 0;
};

// Two at a time: the third and fourth start as the first two end, the fifth
// as the third ends, in the order given.
// Answers are told apart by address alone: a device named twice, with
// another port or not, is refused before anything is sent.
TEST_F(UpdateBatchTest, DeviceNamedTwiceIsRefused) {
  AddDecoder(1);
  AddDecoder(2);
  EXPECT_EQ(RepeatedAddress(FTargets), std::nullopt);
  AddDecoder(1);
  FTargets.back().Destination.Port = 1400;
  EXPECT_EQ(RepeatedAddress(FTargets), Address(1));
  EXPECT_THROW(Make(), std::invalid_argument);
  EXPECT_TRUE(FPort.Sent.empty());
}

TEST_F(UpdateBatchTest, ParallelLimitHoldsAndTheRestStartInOrder) {
  FSettings.Parallel = 2;
  for (std::uint32_t last = 1; last <= 5; ++last) {
    AddDecoder(last);
  }
  Start();
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  ASSERT_TRUE(FBatch->Finished());
  EXPECT_EQ(FMostActive, 2);
  EXPECT_EQ(StartOrder(), (std::vector<TIpv4Address>{Address(1), Address(2), Address(3), Address(4),
                                                     Address(5)}));
  for (std::uint32_t last = 1; last <= 5; ++last) {
    EXPECT_EQ(Update(last).Step(), TUpdateStep::Flashed) << "192.168.66." << last;
  }
  EXPECT_EQ(FirstChange(1, TUpdateStep::UpdateMode), 0);
  EXPECT_EQ(FirstChange(2, TUpdateStep::UpdateMode), 0);
  EXPECT_EQ(FirstChange(3, TUpdateStep::UpdateMode), FirstChange(1, TUpdateStep::Flashed));
  EXPECT_EQ(FirstChange(4, TUpdateStep::UpdateMode), FirstChange(2, TUpdateStep::Flashed));
  EXPECT_EQ(FirstChange(5, TUpdateStep::UpdateMode), FirstChange(3, TUpdateStep::Flashed));
  EXPECT_EQ(FPort.Wake, std::nullopt);
}

struct TRolloutCase {
  const char* Name;
  bool OneOfEachKindFirst;
  int MaxFailures;
  bool FirstFails;  // the first decoder never acknowledges the erase
  // The steps the decoders end in, and whether each was sent anything.
  std::vector<TUpdateStep> Steps;
  std::vector<bool> Sent;
};

class UpdateBatchRolloutTest : public UpdateBatchTest,
                               public ::testing::WithParamInterface<TRolloutCase> {};

// Three decoders and a scoreboard, all at once: in waves the first decoder and
// the scoreboard go first, the other decoders only once the first is proven
// back; a failing first device, or enough failures, start nothing more, and
// what did not start is left untouched.
TEST_P(UpdateBatchRolloutTest, PoliciesDecideWhatStarts) {
  const TRolloutCase& row = GetParam();
  FSettings.Parallel = 4;
  FSettings.OneOfEachKindFirst = row.OneOfEachKindFirst;
  FSettings.MaxFailures = row.MaxFailures;
  for (std::uint32_t last = 1; last <= 3; ++last) {
    AddDecoder(last);
  }
  AddScoreboard(5, "BOARD 5");
  if (row.FirstFails) {
    Device(1).LostOnTheWay = {"ERASE"};
  }
  Start();
  if (row.OneOfEachKindFirst) {
    Simulate(600 * kSecond, [this] { return Update(1).Finished(); });
    EXPECT_TRUE(SentTo(2).empty()) << "before the first decoder is back";
  }
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  ASSERT_TRUE(FBatch->Finished());
  for (std::uint32_t last = 1; last <= 3; ++last) {
    EXPECT_EQ(Update(last).Step(), row.Steps[last - 1]) << "192.168.66." << last;
    EXPECT_EQ(!SentTo(last).empty(), row.Sent[last - 1]) << "192.168.66." << last;
  }
  EXPECT_EQ(Update(5).Step(), TUpdateStep::Flashed);
}

constexpr TUpdateStep kFlashed = TUpdateStep::Flashed;
constexpr TUpdateStep kFailed = TUpdateStep::Failed;
constexpr TUpdateStep kNotStarted = TUpdateStep::Interrupted;

INSTANTIATE_TEST_SUITE_P(
    Policies, UpdateBatchRolloutTest,
    ::testing::Values(
        TRolloutCase{"InWaves", true, 0, false, {kFlashed, kFlashed, kFlashed}, {true, true, true}},
        TRolloutCase{
            "FirstFails", true, 0, true, {kFailed, kNotStarted, kNotStarted}, {true, false, false}},
        // All at once, the first failure stops nothing already started.
        TRolloutCase{"AllAtOnceFirstFails",
                     false,
                     1,
                     true,
                     {kFailed, kFlashed, kFlashed},
                     {true, true, true}}),
    [](const auto& testCase) { return testCase.param.Name; });

// One at a time, the first failure starts no further device.
TEST_F(UpdateBatchTest, FirstFailureStartsNoFurtherDevice) {
  FSettings.MaxFailures = 1;
  for (std::uint32_t last = 1; last <= 3; ++last) {
    AddDecoder(last);
  }
  Device(2).LostOnTheWay = {"ERASE"};
  Start();
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  ASSERT_TRUE(FBatch->Finished());
  EXPECT_EQ(Update(1).Step(), TUpdateStep::Flashed);
  EXPECT_EQ(Update(2).Step(), TUpdateStep::Failed);
  EXPECT_EQ(Update(3).Step(), TUpdateStep::Interrupted);
  EXPECT_EQ(Update(3).Reason(), "not started");
  EXPECT_TRUE(SentTo(3).empty());
}

// A scoreboard's boot text is broadcast: the next scoreboard asks only once
// the first has left that step, while the decoder behind them starts at once.
TEST_F(UpdateBatchTest, ScoreboardsAskForUpdateModeOneAtATime) {
  FSettings.Parallel = 3;
  AddScoreboard(21, "BOARD 21");
  AddScoreboard(22, "BOARD 22");
  AddDecoder(1);
  Start();
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  ASSERT_TRUE(FBatch->Finished());
  EXPECT_EQ(FirstChange(21, TUpdateStep::UpdateMode), 0);
  EXPECT_EQ(FirstChange(1, TUpdateStep::UpdateMode), 0);
  ASSERT_TRUE(FirstChange(21, TUpdateStep::Erase).has_value());
  EXPECT_EQ(FirstChange(22, TUpdateStep::UpdateMode), FirstChange(21, TUpdateStep::Erase));
  for (const std::uint32_t last : {21u, 22u, 1u}) {
    EXPECT_EQ(Update(last).Step(), TUpdateStep::Flashed) << "192.168.66." << last;
  }
}

// Reports count by their sender's address only: an unknown device's reports
// move no target, whatever they say.
TEST_F(UpdateBatchTest, ReportsFromAnUnknownAddressDoNothingToTheTargets) {
  FSettings.Parallel = 2;
  AddDecoder(1);
  AddDecoder(2);
  const TEndpoint stranger{Address(9), 1309};
  Start();
  FPort.Clock = kStart + 300 * kMillisecond;
  const std::optional<std::int64_t> wake = FPort.Wake;
  Report(REPORT_STATE, kWorkingMode, stranger);
  Report(REPORT_STATE, kUpdateMode, stranger);
  Report(REPORT_ERASED, 0, stranger);
  Report(REPORT_BLOCK_RESULT, 1, stranger);
  EXPECT_TRUE(FPort.Sent.empty());
  EXPECT_EQ(FPort.Wake, wake);
  EXPECT_EQ(Update(1).Step(), TUpdateStep::UpdateMode);
  EXPECT_EQ(Update(2).Step(), TUpdateStep::UpdateMode);

  Simulate(60 * kSecond, [this] { return Update(1).Step() == TUpdateStep::Erase; });
  const std::size_t sent = FPort.Sent.size();
  Report(REPORT_ERASED, 0, stranger);
  Report(REPORT_BLOCK_RESULT, 1, stranger);
  EXPECT_EQ(Update(1).Step(), TUpdateStep::Erase);
  EXPECT_EQ(FPort.Sent.size(), sent);
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  EXPECT_EQ(Update(1).Step(), TUpdateStep::Flashed);
  EXPECT_EQ(Update(2).Step(), TUpdateStep::Flashed);
  EXPECT_TRUE(SentTo(9).empty());
}

// A wake that comes before its time (a timer of whole milliseconds) moves
// nothing, and the same wake is asked for again: none is lost.
TEST_F(UpdateBatchTest, EarlyWakeIsAskedForAgain) {
  AddDecoder(1);
  Start();
  ASSERT_EQ(FPort.Wake, kStart + 100 * kMillisecond);
  FPort.Wake.reset();
  FPort.Clock = kStart + 99 * kMillisecond;
  FBatch->Tick();
  EXPECT_EQ(FPort.Wake, kStart + 100 * kMillisecond);
}

// One wake for all: the earliest of the devices' next deadlines.
TEST_F(UpdateBatchTest, WakeIsTheEarliestDeadlineOfAllDevices) {
  FSettings.Parallel = 2;
  AddDecoder(1);
  AddDecoder(2);
  Start();
  // Both wait for the probes to settle.
  EXPECT_EQ(FPort.Wake, kStart + 100 * kMillisecond);
  FPort.Clock = kStart + 100 * kMillisecond;
  FBatch->Tick();
  // Neither heard: both wait for first contact up to 1 s.
  EXPECT_EQ(FPort.Wake, kStart + 1 * kSecond);
  FPort.Clock = kStart + 300 * kMillisecond;
  Report(REPORT_STATE, kWorkingMode, {Address(1), 1309});
  // The first asked: it is asked for the state it is in 250 ms after its request.
  EXPECT_EQ(FPort.Wake, kStart + 550 * kMillisecond);
  FPort.Clock = kStart + 700 * kMillisecond;
  Report(REPORT_STATE, kWorkingMode, {Address(2), 1309});
  // Both asked: the first's question is due first.
  EXPECT_EQ(FPort.Wake, kStart + 550 * kMillisecond);
  EXPECT_EQ(SentTo(1).size(), 2u);
  EXPECT_EQ(SentTo(2).size(), 2u);
}

TEST_F(UpdateBatchTest, DeviceRestartingMidTransferFailsOnlyItself) {
  FSettings.Parallel = 3;
  AddDecoder(1);
  AddDecoder(2);
  AddDecoder(3);
  Device(2).Faults.RestartAtBlock = 1;
  Start();
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  ASSERT_TRUE(FBatch->Finished());
  EXPECT_EQ(Update(1).Step(), TUpdateStep::Flashed);
  EXPECT_EQ(Update(2).Failure(), TUpdateFailure::LeftUpdateMode);
  EXPECT_EQ(Update(3).Step(), TUpdateStep::Flashed);
}

struct TInterruptCase {
  const char* Name;
  // Interrupted once the decoder has taken this step; none: once CMD_RESET
  // went to the other scoreboard at the end.
  std::optional<TUpdateStep> DecoderStep;
};

class UpdateBatchInterruptTest : public UpdateBatchTest,
                                 public ::testing::WithParamInterface<TInterruptCase> {};

// Ctrl+C: nothing more goes out from anyone, however the devices go on.
TEST_P(UpdateBatchInterruptTest, NothingIsSentAfterTheInterrupt) {
  const TInterruptCase& row = GetParam();
  FSettings.Parallel = 2;
  AddDecoder(1);
  AddScoreboard(21, "BOARD");
  AddDecoder(2);
  // Another scoreboard of the same name, which enters update mode too.
  AddScoreboard(31, "BOARD", false);
  Start();
  if (row.DecoderStep) {
    Simulate(600 * kSecond, [&] { return Update(1).Step() == *row.DecoderStep; });
    ASSERT_EQ(Update(1).Step(), *row.DecoderStep);
  } else {
    Simulate(600 * kSecond, [this] { return !SentTo(31).empty(); });
    ASSERT_FALSE(SentTo(31).empty());
  }
  const std::size_t sent = FPort.Sent.size();
  FBatch->Interrupt();
  EXPECT_TRUE(FBatch->Finished());
  EXPECT_EQ(FPort.Wake, std::nullopt);
  for (const auto& update : FBatch->Devices()) {
    EXPECT_TRUE(update->Finished()) << update->Target().Name;
    EXPECT_FALSE(IsActive(update->Step())) << update->Target().Name;
  }
  Simulate(600 * kSecond);
  for (std::int64_t at = 0; at <= 60 * kSecond; at += 100 * kMillisecond) {
    FPort.Clock = std::max(FPort.Clock, kStart + at);
    FBatch->Tick();
  }
  EXPECT_EQ(FPort.Sent.size(), sent);
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateBatchInterruptTest,
                         ::testing::Values(TInterruptCase{"UpdateMode", TUpdateStep::UpdateMode},
                                           TInterruptCase{"Erase", TUpdateStep::Erase},
                                           TInterruptCase{"Write", TUpdateStep::Write},
                                           TInterruptCase{"Restart", TUpdateStep::Restart},
                                           TInterruptCase{"Flashed", TUpdateStep::Flashed},
                                           TInterruptCase{"RestartingOthers", std::nullopt}),
                         [](const auto& testCase) { return testCase.param.Name; });

// The boot text reaches every scoreboard of its name (every one, without a
// name). Those seen entering update mode after it are restarted at the end;
// one that was in update mode before and one that never entered are not.
TEST_F(UpdateBatchTest, OtherScoreboardsThatEnteredUpdateModeAreRestartedAtTheEnd) {
  AddScoreboard(21, "BOARD");
  AddScoreboard(31, "BOARD", false);
  AddScoreboard(32, "BOARD", false);
  AddScoreboard(33, "OTHER", false);
  Device(32).StartsInUpdateMode = true;
  Device(32).Faults.IgnoreReset = true;
  Make();
  Report(REPORT_STATE, kUpdateMode, Device(32).Endpoint);
  FBatch->Start();
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  ASSERT_TRUE(FBatch->Finished());
  EXPECT_EQ(Update(21).Step(), TUpdateStep::Flashed);
  const std::vector<TDatagram> resets = SentTo(31);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(Describe(resets[0].Bytes), "RESET");
  EXPECT_EQ(resets[0].To.Port, 2309);
  EXPECT_GE(resets[0].At - kStart, *FirstChange(21, TUpdateStep::Flashed));
  EXPECT_TRUE(SentTo(32).empty());
  EXPECT_TRUE(SentTo(33).empty());
  ASSERT_EQ(FBatch->OtherScoreboards().size(), 1u);
  const TOtherScoreboard other = FBatch->OtherScoreboards()[0];
  EXPECT_EQ(other.Scoreboard, (TEndpoint{Address(31), 2309}));
  EXPECT_TRUE(other.ResetSent());
  EXPECT_TRUE(other.Back);
  EXPECT_EQ(FObserver.Restarting, (std::vector<TEndpoint>{{Address(31), 2309}}));
}

// One that stays in update mode gets CMD_RESET again on its reports, 3 s apart
// at least, until the step's time-out after the targets' end.
TEST_F(UpdateBatchTest, OtherScoreboardStayingInUpdateModeIsGivenUpAfterTheTimeOut) {
  AddScoreboard(21, "BOARD");
  AddScoreboard(31, "BOARD", false);
  Device(31).Faults.IgnoreReset = true;
  Start();
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  ASSERT_TRUE(FBatch->Finished());
  const std::vector<TDatagram> resets = SentTo(31);
  ASSERT_GE(resets.size(), 2u);
  for (std::size_t i = 1; i < resets.size(); ++i) {
    EXPECT_GE(resets[i].At - resets[i - 1].At, 3 * kSecond);
  }
  EXPECT_EQ(FPort.Clock, resets[0].At + 10 * kSecond);
  ASSERT_EQ(FBatch->OtherScoreboards().size(), 1u);
  EXPECT_TRUE(FBatch->OtherScoreboards()[0].ResetSent());
  EXPECT_FALSE(FBatch->OtherScoreboards()[0].Back);
}

// The link is gone: every device ends without a word, nothing more is sent.
TEST_F(UpdateBatchTest, AbandonEndsSilently) {
  FSettings.Parallel = 2;
  AddDecoder(1);
  AddDecoder(2);
  Start();
  Simulate(600 * kSecond, [this] { return Update(1).Step() == TUpdateStep::Write; });
  const std::size_t sent = FPort.Sent.size();
  const std::size_t changes = FObserver.Changes.size();
  FBatch->Abandon();
  EXPECT_TRUE(FBatch->Finished());
  EXPECT_EQ(FPort.Wake, std::nullopt);
  Simulate(600 * kSecond);
  EXPECT_EQ(FPort.Sent.size(), sent);
  EXPECT_EQ(FObserver.Changes.size(), changes);
  for (const auto& update : FBatch->Devices()) {
    EXPECT_FALSE(update->Message().has_value());
  }
}

// The window's procedure: from the erase, ending once CMD_RESET is out.
TEST_F(UpdateBatchTest, BeginningAtTheEraseEndsWithTheReset) {
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  AddDecoder(1);
  Device(1).StartsErased = true;
  Make();
  FBatch->Start();
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  ASSERT_TRUE(FBatch->Finished());
  EXPECT_EQ(Update(1).Step(), TUpdateStep::Written);
  ASSERT_FALSE(FPort.Sent.empty());
  EXPECT_EQ(Describe(FPort.Sent.front().Bytes), "ERASE");
  EXPECT_EQ(Describe(FPort.Sent.back().Bytes), "RESET");
  EXPECT_EQ(FPort.Wake, std::nullopt);
}

// Without an image the write fails at the erase's acknowledgement; the batch
// must end with it, or its owner would wait for ever for the box that tells
// the operator.
TEST_F(UpdateBatchTest, AnEraseAcknowledgedWithoutAnImageEnds) {
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  FSettings.ImageSize = 0;
  AddDecoder(1);
  Device(1).StartsInUpdateMode = true;
  Make();
  FBatch->Start();
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  EXPECT_EQ(Update(1).Failure(), TUpdateFailure::NoImage);
  EXPECT_TRUE(FBatch->Finished());
  ASSERT_EQ(FPort.Sent.size(), 1u);
  EXPECT_EQ(Describe(FPort.Sent.front().Bytes), "ERASE");
}

// The window's operator may choose the image after the erase, until its
// acknowledgement: that image is the one written.
TEST_F(UpdateBatchTest, TheImageSetBeforeTheAcknowledgementIsWritten) {
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  FSettings.ImageSize = 0;
  AddDecoder(1);
  Device(1).StartsInUpdateMode = true;
  Make();
  FBatch->Start();
  FBatch->SetImage(FImage, 2500);
  Simulate(600 * kSecond, [this] { return FBatch->Finished(); });
  EXPECT_EQ(Update(1).Step(), TUpdateStep::Written);
  EXPECT_TRUE(Device(1).Holds(std::span(FImage).first(2500)));
}

}  // namespace
}  // namespace zarvik::update
