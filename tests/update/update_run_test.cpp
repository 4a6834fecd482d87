// A run of updates as the front ends drive it, event by event on a driven
// microsecond clock: its rows say each device's outcome as values, and its
// history is written beside the front end's own observer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zarvik/testing/fake_lan.h"
#include "zarvik/testing/temporary_directory.h"
#include "zarvik/update/history.h"
#include "zarvik/update/update_run.h"

namespace zarvik::update {
namespace {

// 192.168.66.<last>
constexpr TIpv4Address Address(std::uint32_t last) {
  return TIpv4Address(0x0042A8C0u | (last << 24));
}

class TStepCounter : public TUpdateObserver {
 public:
  void StepChanged(const TDeviceUpdate&) override { ++Steps; }
  int Steps = 0;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    FSettings.EnterBoot = MakeEnterBootFrame(0x11111111, 0x22222222);
    FSettings.ConsoleBootText = kConsoleBootText;
    FSettings.ImageBuffer = FImage;
    FSettings.ImageSize = 2500;
  }

  void AddDecoder(std::uint32_t last) {
    const TFakeDevice& device = FLan.Add({Address(last), 1309});
    FTargets.push_back(
        {"192.168.66." + std::to_string(last), device.Endpoint, TDeviceKind::Decoder, {}});
  }
  TFakeDevice& AddScoreboard(std::uint32_t last, bool target) {
    TFakeDevice& device = FLan.Add({Address(last), 2309});
    device.Scoreboard = true;
    // One name for all: the target's boot text wakes the others too.
    device.Name = "BOARD";
    if (target) {
      FTargets.push_back({"192.168.66." + std::to_string(last), device.Endpoint,
                          TDeviceKind::Scoreboard, ScoreboardBootText(device.Name)});
    }
    return device;
  }
  void Start() {
    FRun.emplace(
        FPort, FFrontEnd, FSettings, FTargets, "app.bin", [](const std::string&) {},
        FFolder.Path() / "flash-history");
    FRun->Start();
  }
  void Simulate(const std::function<bool()>& stop) {
    FLan.Simulate({[this] { return FPort.Wake; },
                   [this] { FRun->Tick(); },
                   [this](const TDeviceReport& report) { FRun->Report(report); },
                   {}},
                  600 * kSecond, stop);
  }
  std::vector<TFlashRecord> History() const {
    std::string error;
    const auto history = ReadFlashHistory(FFolder.Path() / "flash-history", error);
    EXPECT_TRUE(history) << error;
    return history ? history->Records : std::vector<TFlashRecord>{};
  }

  zarvik::testing::TTemporaryDirectory FFolder;
  std::vector<std::uint8_t> FImage = PatternImage();
  TUpdateSettings FSettings;
  TFakePort FPort;
  TFakeLan FLan{FPort};
  std::vector<TUpdateTarget> FTargets;
  TStepCounter FFrontEnd;
  std::optional<TUpdateRun> FRun;
};

// One after another, stopped while the second writes: the first is flashed,
// the second interrupted and left mid-image, the third never started, which
// is told by value and not timed.
TEST_F(UpdateRunTest, RowsTellFlashedInterruptedAndNotStartedApart) {
  AddDecoder(1);
  AddDecoder(2);
  AddDecoder(3);
  Start();
  Simulate([this] { return FRun->Batch().Devices()[1]->Step() == TUpdateStep::Write; });
  FRun->Interrupt();
  ASSERT_TRUE(FRun->Finished());

  const std::vector<TUpdateRow> rows = FRun->Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Outcome, TUpdateOutcome::Flashed);
  EXPECT_EQ(rows[0].Failure, TUpdateFailure::None);
  EXPECT_EQ(rows[0].Bytes, 2500u);
  EXPECT_TRUE(rows[0].Milliseconds);
  EXPECT_FALSE(rows[0].LeftInUpdateMode);
  EXPECT_EQ(rows[1].Outcome, TUpdateOutcome::Interrupted);
  EXPECT_EQ(rows[1].Failure, TUpdateFailure::Interrupted);
  EXPECT_TRUE(rows[1].Milliseconds);
  EXPECT_TRUE(rows[1].LeftInUpdateMode);
  EXPECT_EQ(rows[2].Outcome, TUpdateOutcome::NotStarted);
  EXPECT_EQ(rows[2].Failure, TUpdateFailure::Interrupted);
  EXPECT_FALSE(rows[2].Milliseconds);
  EXPECT_FALSE(rows[2].LeftInUpdateMode);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    EXPECT_EQ(rows[index].Device, FTargets[index].Name);
    EXPECT_EQ(rows[index].Kind, TDeviceKind::Decoder);
    EXPECT_EQ(rows[index].Update, FRun->Batch().Devices()[index].get());
  }
  EXPECT_GT(FFrontEnd.Steps, 0) << "the front end's observer is told too";

  std::vector<std::pair<std::string, std::string>> lines;
  for (const TFlashRecord& record : History()) {
    lines.emplace_back(record.Device, record.Outcome);
  }
  // The one never started was not touched and has no line.
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{
                       {"192.168.66.1", "flashed"}, {"192.168.66.2", "interrupted"}}));
}

// The window's operator may choose another image after the erase, until its
// acknowledgement: that image is the one written, and the one its flash is
// recorded with.
TEST_F(UpdateRunTest, TheImageSetBeforeTheAcknowledgementIsWrittenAndRecorded) {
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  TFakeDevice& device = FLan.Add({Address(1), 1309});
  device.StartsInUpdateMode = true;
  FTargets.push_back({"192.168.66.1", device.Endpoint, TDeviceKind::Decoder, {}});
  std::vector<std::uint8_t> next(FImage.rbegin(), FImage.rend());
  SealImage(std::span(next).first(3000));
  Start();
  FRun->SetImage("next.bin", next, 3000);
  Simulate([this] { return FRun->Finished(); });
  ASSERT_TRUE(FRun->Finished());

  EXPECT_EQ(FRun->Rows().front().Outcome, TUpdateOutcome::Written);
  EXPECT_TRUE(device.Holds(std::span(next).first(3000)));
  const std::vector<TFlashRecord> flashes = History();
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0].ImageName, "next.bin");
  EXPECT_EQ(flashes[0].ImageSize, 3000u);
  EXPECT_EQ(flashes[0].ImageSha256, FlashedImage("next.bin", std::span(next).first(3000)).Sha256);
}

struct TOtherCase {
  const char* Name;
  bool Restarts;
  TUpdateOutcome Outcome;
  TUpdateFailure Failure;
};

class UpdateRunOtherTest : public UpdateRunTest,
                           public ::testing::WithParamInterface<TOtherCase> {};

// A scoreboard outside the targets that entered update mode has a row of its
// own after the targets, named as a --target reaches it.
TEST_P(UpdateRunOtherTest, OtherScoreboardHasARowAfterTheTargets) {
  const TOtherCase& row = GetParam();
  AddScoreboard(21, true);
  AddScoreboard(31, false).Faults.IgnoreReset = !row.Restarts;
  Start();
  Simulate([this] { return FRun->Finished(); });
  ASSERT_TRUE(FRun->Finished());

  const std::vector<TUpdateRow> rows = FRun->Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Outcome, TUpdateOutcome::Flashed);
  EXPECT_EQ(rows[0].Kind, TDeviceKind::Scoreboard);
  EXPECT_EQ(rows[1].Device, "192.168.66.31:2309");
  EXPECT_EQ(rows[1].Kind, TDeviceKind::Scoreboard);
  EXPECT_EQ(rows[1].Outcome, row.Outcome);
  EXPECT_EQ(rows[1].Failure, row.Failure);
  EXPECT_EQ(rows[1].LeftInUpdateMode, !row.Restarts);
  EXPECT_TRUE(rows[1].ResetSent);
  EXPECT_EQ(rows[1].Update, nullptr);
  EXPECT_FALSE(rows[1].Milliseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Others, UpdateRunOtherTest,
    ::testing::Values(TOtherCase{"Restarted", true, TUpdateOutcome::Restarted,
                                 TUpdateFailure::None},
                      // Its failure gives the exit status of a device not back in working mode.
                      TOtherCase{"StaysInUpdateMode", false, TUpdateOutcome::NotRestarted,
                                 TUpdateFailure::NotBackInWorkingMode}),
    [](const auto& testCase) { return testCase.param.Name; });

}  // namespace
}  // namespace zarvik::update
