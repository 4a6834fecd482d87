/*
 * Checks the simulator's two text parsers. ParseDeviceText turns one `kind@address,option,...`
 * string into a device config, and ParseOptions turns a whole command line, whose `--device`
 * values have that same form, into settings plus a device list. Both report a refusal as a
 * non-empty error string, through an out parameter in the first and in the result's Error in the
 * second. The refusal tests check only that some error came back, so the wording of messages can
 * change freely, while accepted spellings, defaults and value ranges are pinned here.
 */
#include "options.h"

#include <gtest/gtest.h>
#include "zarvik/protocol/target.h"
#include "zarvik/settings.h"

namespace zarvik::devsim {
namespace {

// Repeating an option such as `refuse-block` adds to a set instead of replacing the earlier value,
// so 3 and 7 both survive. Numbers may be written in hex: `state=0x0002` gives 2.
TEST(DeviceTextTest, KindAddressAndFaults) {
  std::string error;
  TDeviceConfig device = ParseDeviceText(
      "decoder@192.168.66.1,drop-in=5,drop-out=6,dup=3,delay-ms=20,late=10,late-ms=4500,"
      "refuse-block=3,refuse-block=7,silent-after=10,answer-from=192.168.66.9,state=0x0002,"
      "ignore-block=4,ignore-block=5,restart-at-block=9",
      error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(device.Kind, TDeviceKind::Decoder);
  EXPECT_EQ(device.Address, *ParseInetAddr("192.168.66.1"));
  EXPECT_EQ(device.WorkingState, 2);
  const TFaults& faults = device.Faults;
  EXPECT_EQ(faults.DropInPercent, 5u);
  EXPECT_EQ(faults.DropOutPercent, 6u);
  EXPECT_EQ(faults.DuplicatePercent, 3u);
  EXPECT_EQ(faults.DelayMilliseconds, 20u);
  EXPECT_EQ(faults.LatePercent, 10u);
  EXPECT_EQ(faults.LateMilliseconds, 4500u);
  EXPECT_EQ(faults.RefusedBlocks, (std::set<std::uint32_t>{3, 7}));
  EXPECT_EQ(faults.SilentAfter, 10u);
  EXPECT_EQ(faults.IgnoredBlocks, (std::set<std::uint32_t>{4, 5}));
  EXPECT_EQ(faults.RestartAtBlock, 9u);
  EXPECT_EQ(faults.AnswerFrom, ParseInetAddr("192.168.66.9"));
}

// Some options depend on others: `slow-ms` needs a `slow-block` and `reboot-wipes` needs a
// `reboot-at-block`, or the text is refused. Removing one of a pair from this text would therefore
// fail the parse, not just one expectation. The GPS pair is joined by a colon because a comma
// would end the option.
TEST(DeviceTextTest, LinkFaults) {
  std::string error;
  TDeviceConfig device = ParseDeviceText(
      "decoder@192.168.66.1,quiet,dup-ms=700,slow-block=3,slow-block=5,slow-ms=900,"
      "reboot-at-block=4,reboot-wipes,ignore-reset,gps-unasked=50,gps=125:-40,"
      "lose-first-command=CMD_ERASE,lose-first-command=boot-text,"
      "lose-first-answer=CMD_BLOCK_RESULT",
      error);
  ASSERT_EQ(error, "");
  const TFaults& faults = device.Faults;
  EXPECT_TRUE(faults.Quiet);
  EXPECT_EQ(faults.DuplicateMilliseconds, 700u);
  EXPECT_EQ(faults.SlowBlocks, (std::set<std::uint32_t>{3, 5}));
  // Naming single blocks must not switch on the slow-everything flag; `slow-block=all`, parsed
  // further down, does that.
  EXPECT_FALSE(faults.SlowEveryBlock);
  EXPECT_EQ(faults.SlowMilliseconds, 900u);
  EXPECT_EQ(faults.RebootAtBlock, 4u);
  EXPECT_TRUE(faults.RebootWipes);
  EXPECT_TRUE(faults.IgnoreReset);
  EXPECT_EQ(faults.GpsUnaskedMilliseconds, 50u);
  EXPECT_EQ(device.Gps, (std::pair<std::int32_t, std::int32_t>{125, -40}));
  // The transparent comparator is part of the set's type, so the expected set has to spell it too;
  // sets with different comparators do not compare.
  EXPECT_EQ(faults.LostFirstArrivals,
            (std::set<std::string, std::less<>>{"CMD_ERASE", "boot-text"}));
  EXPECT_EQ(faults.LostFirstAnswers, (std::set<std::string, std::less<>>{"CMD_BLOCK_RESULT"}));

  // Assigning to `device` overwrites the object that `faults` refers to, so that reference would
  // now show the new values as well.
  device = ParseDeviceText("decoder@192.168.66.1,slow-block=all,reboot-at-block=2", error);
  ASSERT_EQ(error, "");
  EXPECT_TRUE(device.Faults.SlowEveryBlock);
  // `slow-block` without `slow-ms` falls back to 2000 ms.
  EXPECT_EQ(device.Faults.SlowMilliseconds, 2000u);
  EXPECT_FALSE(device.Faults.RebootWipes);
  EXPECT_FALSE(device.Faults.Quiet);
  EXPECT_FALSE(device.Gps);
}

// A percentage left out becomes 100 when its milliseconds are given, but an explicit one wins:
// `dup=30,dup-ms=500` stays at 30. The implied value must therefore never overwrite one that was
// written.
TEST(DeviceTextTest, DuplicateMillisecondsAloneCopyEveryAnswer) {
  std::string error;
  EXPECT_EQ(ParseDeviceText("decoder@192.168.66.1,dup-ms=500", error).Faults.DuplicatePercent,
            100u);
  EXPECT_EQ(
      ParseDeviceText("decoder@192.168.66.1,dup=30,dup-ms=500", error).Faults.DuplicatePercent,
      30u);
  EXPECT_EQ(ParseDeviceText("decoder@192.168.66.1,dup=30", error).Faults.DuplicateMilliseconds, 0u)
      << "copies at once, as before";
}

// The same rule as for copies, with one difference: `late` alone gets a delay of 4000 ms, where
// `dup` alone gets 0.
TEST(DeviceTextTest, LateMillisecondsAloneMakeEveryAnswerLate) {
  std::string error;
  EXPECT_EQ(ParseDeviceText("decoder@192.168.66.1,late-ms=5000", error).Faults.LatePercent, 100u);
  EXPECT_EQ(ParseDeviceText("decoder@192.168.66.1,late=20,late-ms=5000", error).Faults.LatePercent,
            20u);
  EXPECT_EQ(ParseDeviceText("decoder@192.168.66.1,late=20", error).Faults.LateMilliseconds, 4000u);
}

TEST(DeviceTextTest, ScoreboardNameIsKeptAsWindows1251) {
  std::string error;
  TDeviceConfig device = ParseDeviceText("scoreboard@192.168.66.2,name=Финиш", error);
  ASSERT_EQ(error, "");
  // One byte per letter: the five Cyrillic letters take ten bytes in the UTF-8 input and five once
  // converted.
  EXPECT_EQ(device.Name, "\xD4\xE8\xED\xE8\xF8");
}

TEST(DeviceTextTest, BadDeviceTextsAreRefused) {
  // The elements are std::string, not const char*, because the overlong name is built at run time
  // from 41 letters.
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
      "decoder@192.168.66.1,quiet=1",                   // flags take no value
      "decoder@192.168.66.1,ignore-reset=yes",
      "decoder@192.168.66.1,slow-block=some",
      "decoder@192.168.66.1,slow-ms=500",   // without a slow block
      "decoder@192.168.66.1,reboot-wipes",  // without a reboot
      "decoder@192.168.66.1,reboot-at-block=x",
      "decoder@192.168.66.1,gps-unasked=",
      "decoder@192.168.66.1,gps=1,2",  // the comma ends the option
      "decoder@192.168.66.1,gps=1:x",
      "decoder@192.168.66.1,gps=1:2:3",
      "decoder@192.168.66.1,lose-first-command=CMD_RESET",  // lose-first-reset says it
      "decoder@192.168.66.1,lose-first-command=",
      "decoder@192.168.66.1,lose-first-answer=CMD_STATE",
  };
  for (const std::string& deviceText : deviceTexts) {
    // Declared inside the loop so that a message left by one text cannot make the next one pass.
    std::string error;
    ParseDeviceText(deviceText, error);
    EXPECT_NE(error, "") << deviceText;
  }
}

// A device is given only because a command line without one is refused. Guard words and tokens are
// compared with the constants in settings.h, so changing those needs no edit here.
TEST(OptionsTest, DefaultsComeFromTheBuiltInSettings) {
  TParseResult result = ParseOptions({"--device", "decoder@192.168.66.1"});
  ASSERT_EQ(result.Error, "");
  const TSimSettings& settings = result.Options.Settings;
  EXPECT_EQ(settings.Boot.GuardWord1, settings::kGuardWord1);
  EXPECT_EQ(settings.Boot.GuardWord2, settings::kGuardWord2);
  EXPECT_EQ(settings.Boot.ConsoleToken, settings::kConsoleBootToken);
  EXPECT_EQ(settings.Boot.ScoreboardToken, settings::kScoreboardBootToken);
  // The ports and the interval are written out as numbers, so a changed default fails here until
  // it is updated on purpose.
  EXPECT_EQ(settings.HostPort, 1309);
  EXPECT_EQ(settings.HostAuxPort, 4309);
  EXPECT_EQ(settings.StateIntervalMilliseconds, 1000u);
}

// Values are passed both as `--name=value` and as the following argument, and `--device` is used
// in both forms. Repeated devices are kept in order, which is why index 1 is the repeater. Here
// the GPS pair is split by a comma, unlike the colon inside a device text.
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
  ASSERT_EQ(result.Error, "");
  const TOptions& options = result.Options;
  ASSERT_EQ(options.Devices.size(), 2u);
  EXPECT_EQ(options.Devices[1].Kind, TDeviceKind::Repeater);
  const TSimSettings& settings = options.Settings;
  EXPECT_EQ(settings.Host, TIpv4Address(*ParseInetAddr("127.0.0.1")));
  EXPECT_EQ(settings.HostPort, 21309);
  EXPECT_EQ(settings.HostAuxPort, 24309);
  EXPECT_EQ(settings.StateIntervalMilliseconds, 250u);
  EXPECT_EQ(settings.GpsFirst, 125);
  EXPECT_EQ(settings.GpsSecond, -40);
  EXPECT_EQ(settings.GpsDelayMilliseconds, 10u);
  EXPECT_EQ(settings.ClockToleranceMilliseconds, 50u);
  EXPECT_EQ(settings.Boot.GuardWord1, 1u);
  EXPECT_EQ(settings.Boot.GuardWord2, 2u);
  EXPECT_EQ(settings.Boot.ConsoleToken, "ab1234");
  EXPECT_EQ(settings.Boot.ScoreboardToken, "cd5678");
  EXPECT_EQ(settings.ImageDirectory, "/tmp/images");
  EXPECT_EQ(options.LogFile, "/tmp/log.jsonl");
  EXPECT_EQ(options.Seed, 42u);
}

TEST(OptionsTest, BadCommandLinesAreRefused) {
  // Ports 0 and 65536 lie just outside the accepted range on either side. An empty value, as in
  // `--log=`, is refused just like a missing one.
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
    // The last argument labels a failure; the empty command line needs its own branch because
    // back() on an empty vector is undefined.
    EXPECT_NE(ParseOptions(line).Error, "") << (line.empty() ? "" : line.back());
  }
  // Help is recognised without any device on the command line.
  EXPECT_TRUE(ParseOptions({"--help"}).Options.Help);
}

// The empty command line is refused for lack of a device, so `--version` has to bypass that check
// and leave the error empty.
TEST(OptionsTest, VersionNeedsNoDevice) {
  const TParseResult parsed = ParseOptions({"--version"});
  EXPECT_TRUE(parsed.Options.Version);
  EXPECT_EQ(parsed.Error, "");
}

}  // namespace
}  // namespace zarvik::devsim
