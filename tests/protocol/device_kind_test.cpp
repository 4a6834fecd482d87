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

TEST(DeviceKindNamed, RefusesWhatNoKindIsCalled) {
  for (std::string_view name : {"", "Decoder", "scoreboard ", "табло", "decoders"}) {
    EXPECT_EQ(DeviceKindNamed(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace zarvik
