// What the update-mode button sends.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zarvik/settings.h"
#include "zarvik/update/boot.h"

namespace zarvik::update {
namespace {

using namespace std::string_literals;

TEST(BootTextTest, ConsoleTextEndsWithItsNul) {
  EXPECT_EQ(ConsoleBootText(), "KIVOTS:BOOT:"s + settings::kConsoleBootToken + '\0');
  EXPECT_EQ(ConsoleBootText().size(), 19u);
}

TEST(BootTextTest, EnterBootFrameCarriesTheGuardWords) {
  const CommandFrame frame = EnterBootFrame();
  EXPECT_EQ(FrameCommand(frame.data()), CMD_ENTER_BOOT);
  EXPECT_EQ(ReadLe32(&frame[6]), settings::kGuardWord1);
  EXPECT_EQ(ReadLe32(&frame[10]), settings::kGuardWord2);
}

struct TScoreboardCase {
  const char* Name;
  vcl::String Text;                 // as typed into the name box
  std::optional<std::string> Sent;  // nothing: refused
};

class ScoreboardBootTextTest : public ::testing::TestWithParam<TScoreboardCase> {};

TEST_P(ScoreboardBootTextTest, WritesTheNameInTheSingleByteCodePage) {
  EXPECT_EQ(ScoreboardBootText(GetParam().Text), GetParam().Sent);
}

const std::string kToken = settings::kScoreboardBootToken;

INSTANTIATE_TEST_SUITE_P(
    Names, ScoreboardBootTextTest,
    ::testing::Values(
        // No name: the short form, 23 bytes.
        TScoreboardCase{"Empty", u"", "SCOREBOARD:BOOT:" + kToken + '\0'},
        // Blanks are a name.
        TScoreboardCase{"Blank", u" ", "SCOREBOARD:BOOT: :" + kToken + '\0'},
        TScoreboardCase{"Latin", u"Finish", "SCOREBOARD:BOOT:Finish:" + kToken + '\0'},
        // One byte per letter in Windows-1251.
        TScoreboardCase{"Cyrillic", u"Трасса",
                        "SCOREBOARD:BOOT:\xD2\xF0\xE0\xF1\xF1\xE0:" + kToken + '\0'},
        // The longest name that fits the 64-byte text.
        TScoreboardCase{"Forty", vcl::String(40, u'Ж'),
                        "SCOREBOARD:BOOT:" + std::string(40, '\xC6') + ":" + kToken + '\0'},
        TScoreboardCase{"FortyOne", vcl::String(41, u'a'), std::nullopt},
        // No place in the code page: refused, never replaced.
        TScoreboardCase{"Outside", u"Табло 日本", std::nullopt}),
    [](const auto& testCase) { return testCase.param.Name; });

}  // namespace
}  // namespace zarvik::update
