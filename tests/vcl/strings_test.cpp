/*
 * Checks the text helpers of the class library: conversion between UTF-8 and the UTF-16 String,
 * number formatting, file names and the ANSI form. The conversions run from tables in which each
 * row becomes a test of its own, named after the row. Well-formed text must survive both
 * directions, while malformed text is checked in one direction only, because replacement
 * characters cannot be turned back into the broken input. No application object is needed.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "vcl/system.h"

namespace vcl {
namespace {

struct TConversionCase {
  // Becomes the end of the test's name, so it must be unique in its table and consist of letters,
  // digits or underscores.
  const char* Name;
  std::string Utf8;
  String Utf16;
  // GoogleTest finds this function by argument lookup and prints the row's name instead of the raw
  // bytes of the structure.
  friend void PrintTo(const TConversionCase& row, std::ostream* out) { *out << row.Name; }
};

class TRoundTripTest : public ::testing::TestWithParam<TConversionCase> {};

TEST_P(TRoundTripTest, ConvertsBothWays) {
  EXPECT_EQ(FromUtf8(GetParam().Utf8), GetParam().Utf16);
  EXPECT_EQ(ToUtf8(GetParam().Utf16), GetParam().Utf8);
}

// U+1F3C1 is the pair D83C DFC1 in UTF-16: less 0x10000 it is 0xF3C1, whose upper bits give 0x3C
// and whose lower ten give 0x3C1. The row with a zero inside passes its length of 3, since a plain
// literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, TRoundTripTest,
    ::testing::Values(TConversionCase{"Empty", "", u""},
                      TConversionCase{"Ascii", "192.168.66.1:2309", u"192.168.66.1:2309"},
                      // Two-byte sequences: the window's Russian texts.
                      TConversionCase{"Cyrillic", "Ошибка", u"Ошибка"},
                      // Three-byte sequence at the top of the basic plane.
                      TConversionCase{"ThreeBytes", "\xEF\xBF\xBD\xE2\x82\xAC", u"\uFFFD\u20AC"},
                      // Four bytes in UTF-8, a surrogate pair in UTF-16.
                      TConversionCase{"SurrogatePair", "\xF0\x9F\x8F\x81", u"\U0001F3C1"},
                      TConversionCase{"EmbeddedZero", std::string("a\0b", 3), String(u"a\0b", 3)}),
    [](const auto& row) { return row.param.Name; });

struct TMalformedCase {
  const char* Name;
  std::string Utf8;
  String Expected;
  friend void PrintTo(const TMalformedCase& row, std::ostream* out) { *out << row.Name; }
};

class TMalformedUtf8Test : public ::testing::TestWithParam<TMalformedCase> {};

// Broken input must neither be dropped silently nor swallow the good text
// after it.
TEST_P(TMalformedUtf8Test, ReplacesOnlyTheBrokenPart) {
  EXPECT_EQ(FromUtf8(GetParam().Utf8), GetParam().Expected);
}

// A byte that cannot begin or continue a valid sequence costs one U+FFFD: C0 AF gives two, the
// encoded surrogate three, and F4 90 80 80, which would be U+110000, four. In "\xD0z" the "z" does
// not continue the sequence and must be kept.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TMalformedUtf8Test,
    ::testing::Values(TMalformedCase{"LoneContinuation", "a\x80z", u"a\uFFFDz"},
                      TMalformedCase{"TruncatedAtEnd", "a\xD0", u"a\uFFFD"},
                      TMalformedCase{"BrokenSequence", "\xD0z", u"\uFFFDz"},
                      TMalformedCase{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
                      TMalformedCase{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      TMalformedCase{"BeyondUnicode", "\xF4\x90\x80\x80",
                                     u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      TMalformedCase{"InvalidLead", "\xFF!", u"\uFFFD!"}),
    [](const auto& row) { return row.param.Name; });

TEST(ToUtf8Test, UnpairedSurrogatesBecomeReplacementCharacters) {
  // The expected text is split in two because a hexadecimal escape takes in all hex digits that
  // follow, and "b" is one of them.
  EXPECT_EQ(ToUtf8(String(u"a") + char16_t{0xD800} + u"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToUtf8(String(1, char16_t{0xDC00})), "\xEF\xBF\xBD");
}

TEST(IntToStrTest, WritesDecimalWithSign) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(125), u"125");
  EXPECT_EQ(IntToStr(-40), u"-40");
  // The lowest 64-bit value is written as a subtraction because its magnitude does not fit the
  // signed type. For the same reason it is the one value whose sign cannot simply be flipped while
  // formatting.
  EXPECT_EQ(IntToStr(-9'223'372'036'854'775'807LL - 1), u"-9223372036854775808");
}

TEST(ExtractFileNameTest, KeepsOnlyTheLastPart) {
  struct TCase {
    String Path;
    String Name;
  };
  // Both kinds of slash separate, even mixed in one path, and the last of either decides. A path
  // ending in a separator has an empty name.
  const TCase cases[] = {
      {u"C:\\firmware\\decoder.bin", u"decoder.bin"},
      {u"/home/operator/прошивка.bin", u"прошивка.bin"},
      {u"mixed/dir\\name.bin", u"name.bin"},
      {u"plain.bin", u"plain.bin"},
      {u"trailing/", u""},
      {u"", u""},
  };
  for (const TCase& row : cases) {
    EXPECT_EQ(ExtractFileName(row.Path), row.Name) << ToUtf8(row.Path);
  }
}

#ifndef _WIN32
TEST(ToAnsiTest, IsUtf8OnThisPlatform) {
  EXPECT_EQ(ToAnsi(u"Файл прошивки"), "Файл прошивки");
}
#endif

}  // namespace
}  // namespace vcl
