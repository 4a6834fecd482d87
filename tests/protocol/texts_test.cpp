#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "zarvik/protocol/boot_settings.h"
#include "zarvik/protocol/json.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/windows1251.h"

namespace zarvik {
namespace {

using namespace std::string_literals;

TEST(SentTexts, BytesOnTheWire) {
  const struct {
    const char* Name;
    std::string Datagram;
    std::string Expected;
  } cases[] = {
      {"console boot", ConsoleBootDatagram("kt4711"), "KIVOTS:BOOT:kt4711\0"s},
      {"scoreboard boot, no name", *ScoreboardBootDatagram("", "sb2309"),
       "SCOREBOARD:BOOT:sb2309\0"s},
      {"scoreboard boot, named", *ScoreboardBootDatagram("Finish", "sb2309"),
       "SCOREBOARD:BOOT:Finish:sb2309\0"s},
      {"gps calibration", GpsCalibStartDatagram(), "STARTGPSCALIB:600\0"s},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(testCase.Datagram, testCase.Expected) << testCase.Name;
  }
  EXPECT_EQ(ConsoleBootDatagram("kt4711").size(), 19u);
  EXPECT_EQ(ScoreboardBootDatagram("", "sb2309")->size(), 23u);
  EXPECT_EQ(GpsCalibStartDatagram().size(), 18u);
  EXPECT_EQ(kProbeText.size(), 7u);
  EXPECT_EQ(kScoreboardCheckText.size(), 16u);
}

TEST(SentTexts, ScoreboardNameUpTo40Bytes) {
  const std::string longest(40, 'n');
  const std::optional<std::string> datagram = ScoreboardBootDatagram(longest, "sb2309");
  ASSERT_TRUE(datagram.has_value());
  EXPECT_EQ(datagram->size(), 64u);  // the whole buffer, NUL included
  EXPECT_EQ(datagram->back(), '\0');
  EXPECT_FALSE(ScoreboardBootDatagram(std::string(41, 'n'), "sb2309").has_value());
  // A NUL would cut the text the device reads short.
  EXPECT_FALSE(ScoreboardBootDatagram("ab\0cd"s, "sb2309").has_value());
}

TEST(GpsCalibText, ReadLikeFormattedInput) {
  const struct {
    std::string Text;
    std::optional<std::pair<std::int32_t, std::int32_t>> Expected;
  } cases[] = {
      {"GPSCALIB:12,34", {{12, 34}}},
      {"GPSCALIB: -5, 7", {{-5, 7}}},
      {"GPSCALIB:+5,-0", {{5, 0}}},
      {"GPSCALIB:\t\n\v\f\r 1,\r\n2", {{1, 2}}},  // every C-locale white space
      {"GPSCALIB:1,2 and more", {{1, 2}}},        // the rest is ignored
      {"GPSCALIB:1,2x", {{1, 2}}},
      {"GPSCALIB:007,0010", {{7, 10}}},  // decimal, not octal
      {"GPSCALIB:2147483647,-2147483648", {{2147483647, -2147483648}}},
      {"GPSCALIB:12", std::nullopt},      // one number, no comma
      {"GPSCALIB:12,", std::nullopt},     // comma, no second number
      {"GPSCALIB:12 ,34", std::nullopt},  // the comma is literal: no blank before it
      {"GPSCALIB:,34", std::nullopt},
      {"GPSCALIB:- 5,7", std::nullopt},  // no blank between sign and digits
      {"GPSCALIB:+,7", std::nullopt},
      {"GPSCALIB:0x10,7", std::nullopt},  // reads 0, then finds x for the comma
      {"gpscalib:1,2", std::nullopt},     // case matters
      {" GPSCALIB:1,2", std::nullopt},    // the prefix is literal
      {"GPSCALIB 1,2", std::nullopt},
      {"GPSCALIB:\0"s
       "1,2",
       std::nullopt},  // the text ends at the NUL
      {"GPSCALIB:1,\0"s
       "2",
       std::nullopt},
      // Beyond 32 bits the C library's result is undefined; here it is no text.
      {"GPSCALIB:2147483648,1", std::nullopt},
      {"GPSCALIB:1,-2147483649", std::nullopt},
      {"GPSCALIB:99999999999999999999,1", std::nullopt},
  };
  for (const auto& testCase : cases) {
    const std::optional<GpsCalibNumbers> numbers = ParseGpsCalib(testCase.Text);
    ASSERT_EQ(numbers.has_value(), testCase.Expected.has_value()) << testCase.Text;
    if (numbers) {
      EXPECT_EQ(numbers->First, testCase.Expected->first) << testCase.Text;
      EXPECT_EQ(numbers->Second, testCase.Expected->second) << testCase.Text;
    }
  }
}

TEST(ReceivedTexts, RepeaterAndScoreboardPrefixesExactly) {
  const struct {
    std::string Datagram;
    bool Repeater;
    bool Scoreboard;
  } cases[] = {
      {"RETRANSLATORSTATE:", true, false},
      {"RETRANSLATORSTATE:1;2;3", true, false},
      {"RETRANSLATORSTATE", false, false},  // no colon
      {"RETRANSLATORSTATE;", false, false},
      {"retranslatorstate:", false, false},
      {"RETRANSLATOR\0STATE:"s, false, false},  // a NUL ends the text
      {"SCOREBOARD:", false, true},
      {"SCOREBOARD:CHECK", false, true},
      {"SCOREBOARD", false, false},
      {"Scoreboard:x", false, false},
      {"SCORE\0BOARD:"s, false, false},
      {"", false, false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(IsRepeaterText(testCase.Datagram), testCase.Repeater) << testCase.Datagram;
    EXPECT_EQ(IsScoreboardText(testCase.Datagram), testCase.Scoreboard) << testCase.Datagram;
  }
}

TEST(ReceivedTexts, ScoreboardNameAsTheBootTextCarriesIt) {
  const std::string fortyBytes(40, 'n');
  const struct {
    std::string Text;
    std::optional<std::string> Name;
  } cases[] = {
      {"SCOREBOARD:\xD4\xE8\xED\xE8\xF8", "\xD4\xE8\xED\xE8\xF8"},  // Финиш, single bytes
      {"SCOREBOARD:Pit lane 2", "Pit lane 2"},                      // blanks belong to the name
      {"SCOREBOARD:OK", std::nullopt},                              // an unnamed scoreboard
      {"SCOREBOARD:OKAY", "OKAY"},
      {"SCOREBOARD:", std::nullopt},
      {"SCOREBOARD:" + fortyBytes, fortyBytes},
      {"SCOREBOARD:" + fortyBytes + "n", std::nullopt},  // no boot text could carry it
      {"SCOREBOARD:a\0b"s, std::nullopt},
      {"scoreboard:Finish", std::nullopt},
      {"Finish", std::nullopt},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(ScoreboardNameOf(testCase.Text), testCase.Name) << EscapeForTerminal(testCase.Text);
  }
}

TEST(Windows1251, EncodesCyrillicAndTheUpperHalf) {
  const struct {
    const char* Utf8;
    std::string Expected;
  } cases[] = {
      {"Финиш", "\xD4\xE8\xED\xE8\xF8"},
      {"АЯаяЁё", "\xC0\xDF\xE0\xFF\xA8\xB8"},
      {"Трасса №2", "\xD2\xF0\xE0\xF1\xF1\xE0 \xB9\x32"},
      {"€‚Ђ™џ", "\x88\x82\x80\x99\x9F"},
      {"ІіЇїЄєҐґ", "\xB2\xB3\xAF\xBF\xAA\xBA\xA5\xB4"},
      {"«»\u00A0©", "\xAB\xBB\xA0\xA9"},
      {"Kart 7", "Kart 7"},
      {"", ""},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(EncodeWindows1251(testCase.Utf8), testCase.Expected) << testCase.Utf8;
  }
}

TEST(Windows1251, RefusesUnmappedCharactersAndBrokenUtf8) {
  const std::string cases[] = {
      "Zürich",            // not in the Cyrillic code page
      "日本",              // nor this
      "\xEF\xBF\xBF",      // U+FFFF, the value that marks the page's hole
      "\xC2\x98",          // U+0098: byte 0x98 is a hole, not a C1 control
      "\xD0",              // truncated sequence
      "\xC0\x80",          // overlong NUL
      "\xE0\x80\xAF",      // overlong slash
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\x80",              // stray continuation byte
      "\xFF",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(EncodeWindows1251(text).has_value()) << text;
  }
}

TEST(BootToken, TwoLowerCaseLettersAndFourDigits) {
  const struct {
    std::string Token;
    bool Good;
  } cases[] = {
      {"ab1234", true},     {"zz0000", true}, {"AB1234", false},  // upper case
      {"ab123", false},                                           // too short
      {"ab12345", false},                                         // too long
      {"a01234", false},                                          // one letter
      {"abc234", false},                                          // three letters
      {"ab12a4", false},                                          // letter among the digits
      {"ab1234\0"s, false},  // a NUL would end the boot text early
      {"", false},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(IsBootToken(testCase.Token), testCase.Good) << testCase.Token;
  }
}

TEST(BootToken, TheBuiltInTokensAreBootTokens) {
  const TBootSettings boot = DefaultBootSettings();
  EXPECT_TRUE(IsBootToken(boot.ConsoleToken));
  EXPECT_TRUE(IsBootToken(boot.ScoreboardToken));
}

TEST(Windows1251, DecodesEveryByteThatHasACharacterBackToItself) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    if (value == 0x98) {
      EXPECT_EQ(DecodeWindows1251(byte), "\uFFFD");
    } else {
      EXPECT_EQ(EncodeWindows1251(DecodeWindows1251(byte)), byte) << value;
    }
  }
  EXPECT_EQ(DecodeWindows1251("\xD4\xE8\xED\xE8\xF8 \xB9\x32"), "Финиш №2");
}

TEST(TerminalText, ControlBytesAndTheBackslashAreEscapedLettersKept) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"plain", "SCOREBOARD:Finish 12", "SCOREBOARD:Finish 12"},
      {"clear screen", "SCOREBOARD:\x1b[2J", "SCOREBOARD:\\x1B[2J"},
      {"window title", "\x1b]0;pwned\x07", "\\x1B]0;pwned\\x07"},
      {"line breaks and DEL", "a\r\nb\x7f", "a\\x0D\\x0Ab\\x7F"},
      {"Cyrillic reads as such", "\xD4\xE8\xED\xE8\xF8", "Финиш"},
      // The upper half below the Cyrillic letters holds printable characters
      // only: no byte reaches the terminal as an eight-bit control.
      {"eight-bit CSI", "\x9b\x85", "›…"},
      {"the one byte without a character", "\x98", "\uFFFD"},
      {"backslash stays readable", "\\x41", "\\x5Cx41"},
      {"NUL", "a\0b"s, "a\\x00b"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(EscapeForTerminal(testCase.Text), testCase.Expected) << testCase.Name;
  }
}

TEST(JsonString, EscapesWhatJsonRequiresAndStaysValidForAnyBytes) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Expected;
  } cases[] = {
      {"plain", "Finish 12", R"("Finish 12")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"control bytes", "\x1b[2J\x07\n", R"("\u001B[2J\u0007\u000A")"},
      {"DEL", "\x7f", R"("\u007F")"},
      {"NUL", "a\0b"s, R"("a\u0000b")"},
      {"UTF-8 kept", "Финиш 😀", "\"Финиш 😀\""},
      // Bytes that are no UTF-8 (undecoded Windows-1251, broken sequences)
      // would make the document invalid.
      {"Windows-1251 bytes", "\xD4\xE8", "\"\uFFFD\uFFFD\""},
      {"truncated sequence", "a\xD0", "\"a\uFFFD\""},
      {"overlong NUL", "\xC0\x80", "\"\uFFFD\uFFFD\""},
      {"surrogate", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
      {"", "", R"("")"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(JsonString(testCase.Text), testCase.Expected) << testCase.Name;
  }
  EXPECT_EQ(JsonString(DecodeWindows1251("\xD4\xE8\xED\xE8\xF8")), "\"Финиш\"");
}

}  // namespace
}  // namespace zarvik
