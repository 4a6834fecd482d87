/*
 * Pins how a 16-bit state word is sorted into one of four classes by an exact match and then two
 * bit tests, and how the update mode's number is cut out of such a word.
 */
#include <gtest/gtest.h>

#include "zarvik/protocol/state.h"

namespace zarvik {
namespace {

TEST(ClassifyStateWord, TestsConsoleThenBit15ThenBit14) {
  const struct {
    std::uint16_t Word;
    TStateClass Expected;
  } cases[] = {
      {0xAB54, TStateClass::Console},     // bit 15 set, yet a console
      {0x8003, TStateClass::UpdateMode},  //
      {0x80FF, TStateClass::UpdateMode},  //
      {0xC000, TStateClass::UpdateMode},  // bit 15 wins over bit 14
      {0xAB55, TStateClass::UpdateMode},  // only the exact value is a console
      {0x4000, TStateClass::Repeater},    //
      {0x7FFF, TStateClass::Repeater},    //
      {0x0000, TStateClass::WorkingMode}, {0x1234, TStateClass::WorkingMode},
      {0x3FFF, TStateClass::WorkingMode},
  };
  // The rows at the edges matter most: 0x7FFF is the last word without bit 15, 0x3FFF the last
  // with neither bit.
  for (const auto& testCase : cases) {
    EXPECT_EQ(ClassifyStateWord(testCase.Word), testCase.Expected) << std::hex << testCase.Word;
  }
}

TEST(UpdateModeNumber, IsTheLowByte) {
  // The upper byte must not leak into the number: 0xC000 has bits 15 and 14 set and still gives 0.
  EXPECT_EQ(UpdateModeNumber(0x8003), 3u);
  EXPECT_EQ(UpdateModeNumber(0x80FF), 255u);
  EXPECT_EQ(UpdateModeNumber(0xC000), 0u);
}

}  // namespace
}  // namespace zarvik
