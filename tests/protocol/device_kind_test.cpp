#include <gtest/gtest.h>

#include "zarvik/protocol/device_kind.h"

namespace zarvik {
namespace {

// The words and ports the command line, the JSON, the history and the devices
// themselves rely on, read back through every way the facts are asked for.
TEST(DeviceKindFacts, NameAPortAndAnImageAKind) {
  const struct {
    TDeviceKind Kind;
    std::string_view Name;
    std::uint16_t Port;
    bool TakesImage;
    bool BootsAsScoreboard;
  } cases[] = {
      {TDeviceKind::Decoder, "decoder", 1309, true, false},
      {TDeviceKind::Console, "console", 1309, false, false},
      {TDeviceKind::Repeater, "repeater", 1309, false, false},
      {TDeviceKind::Scoreboard, "scoreboard", 2309, true, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(FactsOf(row.Kind).Kind, row.Kind);
    EXPECT_EQ(DeviceKindName(row.Kind), row.Name);
    EXPECT_EQ(DeviceKindNamed(row.Name), row.Kind);
    EXPECT_EQ(DevicePort(row.Kind), row.Port);
    EXPECT_EQ(FactsOf(row.Kind).TakesImage, row.TakesImage);
    EXPECT_EQ(FactsOf(row.Kind).BootsAsScoreboard, row.BootsAsScoreboard);
    EXPECT_FALSE(FactsOf(row.Kind).Words.empty());
  }
}

// A console's or a repeater's state wins over the port; a working or
// update-mode state is the kind whose own port it came from.
TEST(DeviceKindOf, StateFirstThenThePortHeard) {
  const struct {
    const char* Name;
    std::uint16_t StateWord;
    std::uint16_t Port;
    TDeviceKind Kind;
  } cases[] = {
      {"working at the main port", 0x0001, 1309, TDeviceKind::Decoder},
      {"update mode at the main port", 0x8001, 1309, TDeviceKind::Decoder},
      {"working at the scoreboards' port", 0x0001, 2309, TDeviceKind::Scoreboard},
      {"update mode at the scoreboards' port", 0x8001, 2309, TDeviceKind::Scoreboard},
      {"console state at the scoreboards' port", 0xAB54, 2309, TDeviceKind::Console},
      {"repeater state at the main port", 0x4001, 1309, TDeviceKind::Repeater},
      // The host's own auxiliary port is no device's.
      {"working at a port no kind owns", 0x0001, 4309, TDeviceKind::Decoder},
      {"working at port 0", 0x0001, 0, TDeviceKind::Decoder},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(DeviceKindOf(row.StateWord, row.Port), row.Kind) << row.Name;
  }
}

TEST(KindAtOwnPort, OnlyAPortOneKindOwnsAlone) {
  EXPECT_EQ(KindAtOwnPort(2309), TDeviceKind::Scoreboard);
  for (int shared : {1309, 4309, 0, 65535}) {
    EXPECT_EQ(KindAtOwnPort(static_cast<std::uint16_t>(shared)), std::nullopt) << shared;
  }
}

TEST(DeviceKindNamed, RefusesWhatNoKindIsCalled) {
  for (std::string_view name : {"", "Decoder", "scoreboard ", "табло", "decoders"}) {
    EXPECT_EQ(DeviceKindNamed(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace zarvik
