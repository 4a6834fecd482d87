#include "options.h"

#include <gtest/gtest.h>
#include "zarvik/protocol/target.h"
#include "zarvik/settings.h"

namespace zarvik::devsim {
namespace {

TEST(DeviceTextTest, KindAddressAndFaults) {
  std::string error;
  TDeviceConfig device = ParseDeviceText(
      "decoder@192.168.66.1,drop-in=5,drop-out=6,dup=3,delay-ms=20,late=10,late-ms=4500,"
      "refuse-block=3,refuse-block=7,silent-after=10,answer-from=192.168.66.9,state=0x0002,"
      "ignore-block=4,ignore-block=5,restart-at-block=9",
      error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(device.kind, TDeviceKind::Decoder);
  EXPECT_EQ(device.address, *ParseInetAddr("192.168.66.1"));
  EXPECT_EQ(device.workingState, 2);
  const TFaults& faults = device.faults;
  EXPECT_EQ(faults.dropInPercent, 5u);
  EXPECT_EQ(faults.dropOutPercent, 6u);
  EXPECT_EQ(faults.duplicatePercent, 3u);
  EXPECT_EQ(faults.delayMilliseconds, 20u);
  EXPECT_EQ(faults.latePercent, 10u);
  EXPECT_EQ(faults.lateMilliseconds, 4500u);
  EXPECT_EQ(faults.refusedBlocks, (std::set<std::uint32_t>{3, 7}));
  EXPECT_EQ(faults.silentAfter, 10u);
  EXPECT_EQ(faults.ignoredBlocks, (std::set<std::uint32_t>{4, 5}));
  EXPECT_EQ(faults.restartAtBlock, 9u);
  EXPECT_EQ(faults.answerFrom, ParseInetAddr("192.168.66.9"));
}

TEST(DeviceTextTest, LateMillisecondsAloneMakeEveryAnswerLate) {
  std::string error;
  EXPECT_EQ(ParseDeviceText("decoder@192.168.66.1,late-ms=5000", error).faults.latePercent, 100u);
  EXPECT_EQ(ParseDeviceText("decoder@192.168.66.1,late=20,late-ms=5000", error).faults.latePercent,
            20u);
  EXPECT_EQ(ParseDeviceText("decoder@192.168.66.1,late=20", error).faults.lateMilliseconds, 4000u);
}

TEST(DeviceTextTest, ScoreboardNameIsKeptAsWindows1251) {
  std::string error;
  TDeviceConfig device = ParseDeviceText("scoreboard@192.168.66.2,name=Финиш", error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(device.name, "\xD4\xE8\xED\xE8\xF8");
}

TEST(DeviceTextTest, BadDeviceTextsAreRefused) {
  const std::string deviceTexts[] = {
      "decoder",               // no address
      "toaster@192.168.66.1",  // no such kind
      "decoder@not-an-address",
      "decoder@192.168.66.1,drop-in=101",  // over 100 %
      "decoder@192.168.66.1,drop-in=-1",
      "decoder@192.168.66.1,delay-ms=soon",
      "decoder@192.168.66.1,unknown=1",
      "decoder@192.168.66.1,answer-from=x",
      "decoder@192.168.66.1,state=0x10000",  // wider than a StateWord
      "scoreboard@192.168.66.2,name=",       // empty name
      "scoreboard@192.168.66.2,name=" + std::string(41, 'a'),
      "scoreboard@192.168.66.2,name=\xF0\x9F\x98\x80",  // no Windows-1251 form
  };
  for (const std::string& deviceText : deviceTexts) {
    std::string error;
    ParseDeviceText(deviceText, error);
    EXPECT_NE(error, "") << deviceText;
  }
}

TEST(OptionsTest, DefaultsComeFromTheBuiltInSettings) {
  TParseResult result = ParseOptions({"--device", "decoder@192.168.66.1"});
  ASSERT_EQ(result.error, "");
  const TSimSettings& settings = result.options.settings;
  EXPECT_EQ(settings.boot.GuardWord1, settings::kGuardWord1);
  EXPECT_EQ(settings.boot.GuardWord2, settings::kGuardWord2);
  EXPECT_EQ(settings.boot.ConsoleToken, settings::kConsoleBootToken);
  EXPECT_EQ(settings.boot.ScoreboardToken, settings::kScoreboardBootToken);
  EXPECT_EQ(settings.hostPort, 1309);
  EXPECT_EQ(settings.hostAuxPort, 4309);
  EXPECT_EQ(settings.stateIntervalMilliseconds, 1000u);
}

TEST(OptionsTest, EveryOptionInBothForms) {
  TParseResult result = ParseOptions({"--device=console@127.0.0.2",
                                      "--device",
                                      "repeater@127.0.0.3",
                                      "--host",
                                      "127.0.0.1",
                                      "--host-port=21309",
                                      "--host-aux-port",
                                      "24309",
                                      "--state-interval-ms",
                                      "250",
                                      "--gps-result=125,-40",
                                      "--gps-delay-ms",
                                      "10",
                                      "--clock-tolerance-ms=50",
                                      "--guard1",
                                      "0x1",
                                      "--guard2=2",
                                      "--console-token",
                                      "ab1234",
                                      "--scoreboard-token=cd5678",
                                      "--image-dir",
                                      "/tmp/images",
                                      "--log",
                                      "/tmp/log.jsonl",
                                      "--seed",
                                      "42"});
  ASSERT_EQ(result.error, "");
  const TOptions& options = result.options;
  ASSERT_EQ(options.devices.size(), 2u);
  EXPECT_EQ(options.devices[1].kind, TDeviceKind::Repeater);
  const TSimSettings& settings = options.settings;
  EXPECT_EQ(settings.host, ParseInetAddr("127.0.0.1"));
  EXPECT_EQ(settings.hostPort, 21309);
  EXPECT_EQ(settings.hostAuxPort, 24309);
  EXPECT_EQ(settings.stateIntervalMilliseconds, 250u);
  EXPECT_EQ(settings.gpsFirst, 125);
  EXPECT_EQ(settings.gpsSecond, -40);
  EXPECT_EQ(settings.gpsDelayMilliseconds, 10u);
  EXPECT_EQ(settings.clockToleranceMilliseconds, 50u);
  EXPECT_EQ(settings.boot.GuardWord1, 1u);
  EXPECT_EQ(settings.boot.GuardWord2, 2u);
  EXPECT_EQ(settings.boot.ConsoleToken, "ab1234");
  EXPECT_EQ(settings.boot.ScoreboardToken, "cd5678");
  EXPECT_EQ(settings.imageDir, "/tmp/images");
  EXPECT_EQ(options.logFile, "/tmp/log.jsonl");
  EXPECT_EQ(options.seed, 42u);
}

TEST(OptionsTest, BadCommandLinesAreRefused) {
  const std::vector<std::vector<std::string_view>> lines = {
      {},            // no device
      {"--device"},  // no value
      {"--device", "decoder@192.168.66.1", "--host-port", "0"},
      {"--device", "decoder@192.168.66.1", "--host-port", "65536"},
      {"--device", "decoder@192.168.66.1", "--console-token", "KT4711"},
      {"--device", "decoder@192.168.66.1", "--scoreboard-token", "sb230"},
      {"--device", "decoder@192.168.66.1", "--guard1", "0x100000000"},  // wider than 32 bits
      {"--device", "decoder@192.168.66.1", "--guard2", "-1"},
      {"--device", "decoder@192.168.66.1", "--guard-words", "1,2"},  // zarvik-fw has no such option
      {"--device", "decoder@192.168.66.1", "--gps-result", "5"},
      {"--device", "decoder@192.168.66.1", "--host", "192.168.66.256"},
      {"--device", "decoder@192.168.66.1", "--log="},
      {"--device", "decoder@192.168.66.1", "stray"},  // no positional arguments
      {"--device", "decoder@192.168.66.1", "--frobnicate", "1"},
  };
  for (const auto& line : lines) {
    EXPECT_NE(ParseOptions(line).error, "") << (line.empty() ? "" : line.back());
  }
  EXPECT_TRUE(ParseOptions({"--help"}).options.help);
}

TEST(OptionsTest, VersionNeedsNoDevice) {
  const TParseResult parsed = ParseOptions({"--version"});
  EXPECT_TRUE(parsed.options.version);
  EXPECT_EQ(parsed.error, "");
}

}  // namespace
}  // namespace zarvik::devsim
