#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zarvik/protocol/image.h"

namespace zarvik {
namespace {

TEST(Crc32NibbleTable, EntriesAreFourPolynomialSteps) {
  EXPECT_EQ(kCrc32NibbleTable[0], 0x00000000u);
  EXPECT_EQ(kCrc32NibbleTable[1], 0x04C11DB7u);
  EXPECT_EQ(kCrc32NibbleTable[2], 0x09823B6Eu);
  EXPECT_EQ(kCrc32NibbleTable[8], 0x2608EDB8u);
  EXPECT_EQ(kCrc32NibbleTable[15], 0x384FBDBDu);
}

struct TCrcCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::uint32_t expected;
};

TEST(Crc32Words, KnownValuesFromTheAllOnesStart) {
  const TCrcCase cases[] = {
      {"abcd", {0x61, 0x62, 0x63, 0x64}, 0xA62F1C36u},
      // A block followed by its own CRC, little-endian, checks to zero.
      {"abcd and its CRC", {0x61, 0x62, 0x63, 0x64, 0x36, 0x1C, 0x2F, 0xA6}, 0},
      {"smallest valid image", {0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {"empty", {}, 0xFFFFFFFFu},
      {"three bytes are no word", {0x61, 0x62, 0x63}, 0xFFFFFFFFu},
      // The tail behind the last whole word is not covered.
      {"tail ignored", {0x61, 0x62, 0x63, 0x64, 0x36, 0x1C, 0x2F, 0xA6, 0x12, 0x34}, 0},
  };
  for (const TCrcCase& testCase : cases) {
    EXPECT_EQ(Crc32Words(kCrc32Start, testCase.bytes.size(), testCase.bytes.data()),
              testCase.expected)
        << testCase.name;
  }
}

TEST(Crc32Words, ContinuesFromTheGivenStart) {
  const std::uint8_t bytes[] = {0x61, 0x62, 0x63, 0x64, 0x36, 0x1C, 0x2F, 0xA6};
  const std::uint32_t firstHalf = Crc32Words(kCrc32Start, 4, bytes);
  EXPECT_EQ(Crc32Words(firstHalf, 4, bytes + 4), Crc32Words(kCrc32Start, 8, bytes));
}

TEST(Crc32Words, ReadsWordsAtAnyAlignment) {
  std::uint8_t bytes[9] = {0x00, 0x61, 0x62, 0x63, 0x64, 0x36, 0x1C, 0x2F, 0xA6};
  EXPECT_EQ(Crc32Words(kCrc32Start, 8, bytes + 1), 0u);
}

}  // namespace
}  // namespace zarvik
