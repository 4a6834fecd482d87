// The devices a flash finds, as the batch takes them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/update/flash_targets.h"

namespace zarvik::update {
namespace {

// Checks that an address and a device kind become an update target whose text, endpoint and boot
// datagram belong together, and that building one also aims the link. The table's rows all run on
// one link, so the step from the first row to the second also shows the link moving from one port
// to another. A text that is no address has to give an empty result.
const TIpv4Address kSighted(*ParseInetAddr("192.168.66.40"));

struct TSightedCase {
  const char* Name;
  TDeviceKind Kind;
  std::optional<std::string> Told;  // the name a scoreboard told, Windows-1251
  // Expected of TargetAtOwnPort and as the target's name alike: the main port is left out of the
  // text, any other port follows a colon.
  const char* Text;
  std::uint16_t Port;
  bool Scoreboard;
};

TEST(FlashTargetsTest, ASightedDeviceIsAimedAtAtItsKindsOwnPort) {
  const TBootSettings boot = DefaultBootSettings();
  const TSightedCase cases[] = {
      {"a decoder at the main port, asked by the console text alone", TDeviceKind::Decoder,
       std::nullopt, "192.168.66.40", kMainPort, false},
      {"a scoreboard named as it told", TDeviceKind::Scoreboard, std::string("Finish"),
       "192.168.66.40:2309", kSecondDevicePort, true},
      {"a scoreboard that told no name: every scoreboard's text", TDeviceKind::Scoreboard,
       std::nullopt, "192.168.66.40:2309", kSecondDevicePort, true},
  };
  TDataExchangeThread link(true);
  for (const TSightedCase& row : cases) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(TargetAtOwnPort(kSighted, row.Kind), row.Text);
    const std::optional<TUpdateTarget> target =
        SightedTarget(link, kSighted, row.Kind, row.Told, boot);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->Name, row.Text);
    EXPECT_EQ(target->Destination, (TEndpoint{kSighted, row.Port}));
    EXPECT_EQ(target->Kind, row.Kind);
    // A scoreboard that told no name is expected to carry the datagram of the empty name, and a
    // decoder no boot text at all.
    EXPECT_EQ(target->ScoreboardBootText,
              row.Scoreboard ? *ScoreboardBootDatagram(row.Told.value_or(""), boot.ScoreboardToken)
                             : std::string());
    // The link watches the device it was last aimed at.
    EXPECT_EQ(link.CurrentDestination(), target->Destination);
  }
}

TEST(FlashTargetsTest, AnUnreadTextGivesNoTarget) {
  TDataExchangeThread link(true);
  EXPECT_FALSE(AimedTarget(link, "no address", TDeviceKind::Decoder, "").has_value());
}

}  // namespace
}  // namespace zarvik::update
