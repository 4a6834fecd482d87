// The flash history's observer on one device's update, driven event by event
// against the fake port and device, with a driven wall clock and the file in
// a temporary folder: which lines a flash leaves, when, and with which words.
#include "zarvik/update/history_observer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zarvik/testing/fake_lan.h"
#include "zarvik/testing/temporary_directory.h"
#include "zarvik/update/observer_list.h"

namespace zarvik::update {
namespace {

constexpr TEndpoint kDecoder{TIpv4Address(0x0142A8C0), 1309};     // 192.168.66.1
constexpr TEndpoint kScoreboard{TIpv4Address(0x0542A8C0), 2309};  // 192.168.66.5
const std::string kScoreboardBootText = ScoreboardBootText("BOARD 1");
// The wall clock at the fake port's kStart: 2027-01-03T04:00:00Z.
constexpr std::int64_t kUnixStart = 1798948800;

// The lines of the file, each as it was written (not folded into flashes).
std::vector<TFlashRecord> LinesOf(const std::filesystem::path& path) {
  std::vector<TFlashRecord> lines;
  std::ifstream text(path, std::ios::binary);
  for (std::string line; std::getline(text, line);) {
    std::optional<TFlashRecord> record = ParseFlashRecord(line);
    EXPECT_TRUE(record) << line;
    if (record) {
      lines.push_back(*record);
    }
  }
  return lines;
}

// Looks at the file and the port as each step begins.
class TStepWatcher : public TUpdateObserver {
 public:
  TStepWatcher(const TFakePort& port, std::filesystem::path file)
      : FPort(port), FFile(std::move(file)) {}
  void StepChanged(const TDeviceUpdate& device) override {
    if (device.Step() == TUpdateStep::Erase) {
      LinesAtErase = LinesOf(FFile).size();
      SentAtErase = FPort.Names();
    }
  }
  std::optional<std::size_t> LinesAtErase;
  std::vector<std::string> SentAtErase;

 private:
  const TFakePort& FPort;
  std::filesystem::path FFile;
};

class HistoryObserverTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return FFolder.Path() / "flash-history"; }

  TDeviceUpdate& Make(bool scoreboard = false) {
    FTarget = scoreboard ? TUpdateTarget{"192.168.66.5", kScoreboard, TDeviceKind::Scoreboard,
                                         kScoreboardBootText}
                         : TUpdateTarget{"192.168.66.1", kDecoder, TDeviceKind::Decoder, {}};
    if (scoreboard) {
      FFake.Endpoint = kScoreboard;
      FFake.Scoreboard = true;
      FFake.Name = "BOARD 1";
    }
    FHistory = std::make_unique<THistoryObserver>(
        FlashedImage("app.bin", std::span(FImage).first(2500)),
        [this](const std::string& warning) { FWarnings.push_back(warning); }, File(),
        [this] { return kUnixStart + (FPort.Clock - kStart) / kSecond; });
    FObservers = std::make_unique<TObserverList>(
        std::initializer_list<TUpdateObserver*>{FHistory.get(), &FWatcher});
    FDevice = std::make_unique<TDeviceUpdate>(FTarget, FSettings, FPort, *FObservers);
    return *FDevice;
  }

  void Simulate(std::int64_t until, const std::function<bool()>& stop = {}) {
    FLan.Simulate({[this] { return FDevice->Deadline(); },
                   [this] { FDevice->Tick(FPort.Clock); },
                   [this](const TDeviceReport& report) { FDevice->Report(report); },
                   {}},
                  until, stop);
  }

  void RunUntil(std::int64_t until) {
    while (const std::optional<std::int64_t> deadline = FDevice->Deadline()) {
      if (*deadline > kStart + until) {
        break;
      }
      FPort.Clock = std::max(FPort.Clock, *deadline);
      FDevice->Tick(FPort.Clock);
    }
    FPort.Clock = std::max(FPort.Clock, kStart + until);
  }

  std::vector<TFlashRecord> Flashes() const {
    std::string error;
    const std::optional<TFlashHistory> history = ReadFlashHistory(File(), error);
    EXPECT_TRUE(history) << error;
    return history ? history->Records : std::vector<TFlashRecord>{};
  }

  zarvik::testing::TTemporaryDirectory FFolder;
  std::vector<std::uint8_t> FImage = PatternImage();
  TUpdateSettings FSettings = FlashSettings(FImage);
  TFakePort FPort;
  TFakeLan FLan{FPort};
  TFakeDevice& FFake = FLan.Add(kDecoder);
  TStepWatcher FWatcher{FPort, File()};
  std::vector<std::string> FWarnings;
  TUpdateTarget FTarget;
  std::unique_ptr<THistoryObserver> FHistory;
  std::unique_ptr<TObserverList> FObservers;
  std::unique_ptr<TDeviceUpdate> FDevice;
};

// The started line stands in the file before the erase goes out, and the
// end's line closes it under the same ID.
TEST_F(HistoryObserverTest, AFlashIsStartedBeforeItsEraseAndClosedAtItsEnd) {
  Make().Start();
  Simulate(60 * kSecond);
  ASSERT_EQ(FDevice->Step(), TUpdateStep::Flashed);

  EXPECT_EQ(FWatcher.LinesAtErase, 1u);
  EXPECT_EQ(std::count(FWatcher.SentAtErase.begin(), FWatcher.SentAtErase.end(), "ERASE"), 0);
  const std::vector<TFlashRecord> lines = LinesOf(File());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Outcome, "started");
  EXPECT_EQ(lines[0].BytesWritten, 0u);
  EXPECT_EQ(lines[0].UnixSeconds, kUnixStart);
  EXPECT_EQ(lines[1].Outcome, "flashed");
  EXPECT_EQ(lines[1].BytesWritten, 2500u);
  EXPECT_EQ(lines[1].UnixSeconds, kUnixStart + 1) << "the restart was proven at 1.42 s";
  EXPECT_EQ(lines[1].Id, lines[0].Id);
  for (const TFlashRecord& line : lines) {
    EXPECT_EQ(line.Device, "192.168.66.1");
    EXPECT_EQ(line.Kind, "decoder");
    EXPECT_EQ(line.ImageName, "app.bin");
    EXPECT_EQ(line.ImageSize, 2500u);
    EXPECT_EQ(line.ImageSha256, FlashedImage("", std::span(FImage).first(2500)).Sha256);
  }
  ASSERT_EQ(Flashes().size(), 1u);
  EXPECT_EQ(Flashes()[0], lines[1]);
  EXPECT_TRUE(FWarnings.empty());
}

TEST_F(HistoryObserverTest, AScoreboardIsRecordedAsOne) {
  Make(true).Start();
  Simulate(60 * kSecond);
  ASSERT_EQ(FDevice->Step(), TUpdateStep::Flashed);
  ASSERT_EQ(Flashes().size(), 1u);
  EXPECT_EQ(Flashes()[0].Kind, "scoreboard");
  EXPECT_EQ(Flashes()[0].Outcome, "flashed");
}

// The window's procedure: it begins at the erase and ends once the restart
// is sent. Started before the erase all the same, and the same word as the
// tool's.
TEST_F(HistoryObserverTest, AFlashBegunAtTheEraseIsStartedBeforeItAndEndsFlashed) {
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  FFake.StartsInUpdateMode = true;
  Make().Start();
  Simulate(60 * kSecond);
  ASSERT_EQ(FDevice->Step(), TUpdateStep::Written);
  EXPECT_EQ(FWatcher.LinesAtErase, 1u);
  EXPECT_TRUE(FWatcher.SentAtErase.empty());
  const std::vector<TFlashRecord> lines = LinesOf(File());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Outcome, "started");
  EXPECT_EQ(lines[1].Outcome, "flashed");
  EXPECT_EQ(lines[1].Kind, "decoder");
}

// The image chosen after the started line is the one its end names.
TEST_F(HistoryObserverTest, TheEndNamesTheImageSetAfterTheStart) {
  FSettings.AwaitWorkingMode = false;
  FSettings.BeginAtErase = true;
  FFake.StartsInUpdateMode = true;
  Make().Start();
  FHistory->SetImage(FlashedImage("next.bin", std::span(FImage).first(1000)));
  Simulate(60 * kSecond);
  const std::vector<TFlashRecord> lines = LinesOf(File());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].ImageName, "app.bin");
  EXPECT_EQ(lines[1].ImageName, "next.bin");
  EXPECT_EQ(lines[1].ImageSize, 1000u);
  ASSERT_EQ(Flashes().size(), 1u);
  EXPECT_EQ(Flashes()[0].ImageName, "next.bin");
}

struct TStopCase {
  const char* Name;
  void (TDeviceUpdate::*Stop)();
  std::size_t Lines;
};

class HistoryStopTest : public HistoryObserverTest,
                        public ::testing::WithParamInterface<TStopCase> {};

// A flash stopped after its erase is interrupted, whether the front end said
// so (Ctrl+C), or left without a word (a closed window), or died.
TEST_P(HistoryStopTest, AFlashStoppedAfterItsEraseIsLeftMidFlash) {
  const TStopCase& row = GetParam();
  Make().Start();
  Simulate(60 * kSecond, [this] { return FDevice->BytesDone() > 0; });
  ASSERT_EQ(FDevice->Step(), TUpdateStep::Write);
  ((*FDevice).*row.Stop)();
  EXPECT_EQ(LinesOf(File()).size(), row.Lines);
  const std::vector<TFlashRecord> left = LeftMidFlash(Flashes());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Device, "192.168.66.1");
  EXPECT_EQ(left[0].Outcome, "interrupted");
  EXPECT_EQ(left[0].Kind, "decoder");
}

INSTANTIATE_TEST_SUITE_P(
    Stops, HistoryStopTest,
    ::testing::Values(TStopCase{"Interrupted", &TDeviceUpdate::Interrupt, 2},
                      // A closed window abandons it silently; a killed run never ends it.
                      TStopCase{"AbandonedOrKilled", &TDeviceUpdate::Abandon, 1}),
    [](const auto& testCase) { return testCase.param.Name; });

struct TBeforeEraseCase {
  const char* Name;
  // A report of the target, 50 ms after the start; none: silence.
  std::optional<std::uint16_t> StateWord;
  std::uint16_t Port;
  bool Interrupt;  // Ctrl+C at 100 ms
  // The one line written; none: no line.
  std::optional<std::string> Kind;
};

class HistoryBeforeEraseTest : public HistoryObserverTest,
                               public ::testing::WithParamInterface<TBeforeEraseCase> {};

// An update that ended before its erase left the device untouched: a failure
// is kept with the kind the device answered as, an interruption not at all.
// No device answers the requests here.
TEST_P(HistoryBeforeEraseTest, KeepsTheKindTheDeviceAnsweredAs) {
  const TBeforeEraseCase& row = GetParam();
  Make().Start();
  if (row.StateWord) {
    RunUntil(50 * kMillisecond);
    FDevice->Report(
        {REPORT_STATE, *row.StateWord, TEndpoint{kDecoder.Address, row.Port}, FPort.Clock});
  }
  if (row.Interrupt) {
    RunUntil(100 * kMillisecond);
    FDevice->Interrupt();
  }
  RunUntil(60 * kSecond);
  ASSERT_TRUE(FDevice->Finished());
  const std::vector<TFlashRecord> lines = LinesOf(File());
  if (!row.Kind) {
    EXPECT_TRUE(lines.empty());
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Kind, *row.Kind);
  EXPECT_EQ(lines[0].Outcome, "failed");
  EXPECT_TRUE(LeftMidFlash(Flashes()).empty()) << "an untouched device needs no flash";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HistoryBeforeEraseTest,
    ::testing::Values(
        TBeforeEraseCase{"NothingAnswered", std::nullopt, 1309, false, ""},
        TBeforeEraseCase{"AConsoleAnswered", 0xAB54, 1309, false, "console"},
        TBeforeEraseCase{"ARepeaterAnswered", 0x4000, 1309, false, "repeater"},
        TBeforeEraseCase{"AScoreboardAnswered", kWorkingMode, 2309, false, "scoreboard"},
        TBeforeEraseCase{"TheDecoderStayedInWorkingMode", kWorkingMode, 1309, false, "decoder"},
        TBeforeEraseCase{"InterruptedBeforeTheErase", kWorkingMode, 1309, true, std::nullopt}),
    [](const auto& testCase) { return testCase.param.Name; });

// A history that cannot be written fails no flash and is told once.
TEST_F(HistoryObserverTest, AFileThatCannotBeWrittenIsToldOnceAndTheFlashGoesOn) {
  std::filesystem::create_directories(File());
  Make().Start();
  Simulate(60 * kSecond);
  EXPECT_EQ(FDevice->Step(), TUpdateStep::Flashed);
  ASSERT_EQ(FWarnings.size(), 1u);
  EXPECT_NE(FWarnings[0].find("the flash history cannot be written"), std::string::npos);
}

}  // namespace
}  // namespace zarvik::update
