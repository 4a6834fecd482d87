/*
 * Pins down the CRC that guards an image, from its lookup table through the word-wise sum to
 * sealing and checking. Sealing stores the CRC of all earlier words in the last whole word, and
 * checking runs the same sum over the image, that word included, and expects zero. Bytes behind
 * the last whole word take no part in either.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "zarvik/protocol/image.h"

namespace zarvik {
namespace {

// Entry 1 is the polynomial itself, and entries 2 and 8 are it shifted left by one and three bits.
// Entry 15 is entries 1, 2, 4 and 8 combined by exclusive or, so it also covers entry 4.
TEST(Crc32NibbleTable, EntriesAreFourPolynomialSteps) {
  EXPECT_EQ(kCrc32NibbleTable[0], 0x00000000u);
  EXPECT_EQ(kCrc32NibbleTable[1], 0x04C11DB7u);
  EXPECT_EQ(kCrc32NibbleTable[2], 0x09823B6Eu);
  EXPECT_EQ(kCrc32NibbleTable[8], 0x2608EDB8u);
  EXPECT_EQ(kCrc32NibbleTable[15], 0x384FBDBDu);
}

struct TCrcCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  std::uint32_t Expected;
};

TEST(Crc32Words, KnownValuesFromTheAllOnesStart) {
  // Four 0xFF bytes give zero because the all-ones word cancels the all-ones start. With no whole
  // word the start comes back unchanged.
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
    EXPECT_EQ(Crc32Words(kCrc32Start, testCase.Bytes.size(), testCase.Bytes.data()),
              testCase.Expected)
        << testCase.Name;
  }
}

// The result of one call is the start of the next, so an image can be summed in pieces, provided
// each piece but the last is a whole number of words.
TEST(Crc32Words, ContinuesFromTheGivenStart) {
  const std::uint8_t bytes[] = {0x61, 0x62, 0x63, 0x64, 0x36, 0x1C, 0x2F, 0xA6};
  const std::uint32_t firstHalf = Crc32Words(kCrc32Start, 4, bytes);
  EXPECT_EQ(Crc32Words(firstHalf, 4, bytes + 4), Crc32Words(kCrc32Start, 8, bytes));
}

TEST(Crc32Words, ReadsWordsAtAnyAlignment) {
  std::uint8_t bytes[9] = {0x00, 0x61, 0x62, 0x63, 0x64, 0x36, 0x1C, 0x2F, 0xA6};
  EXPECT_EQ(Crc32Words(kCrc32Start, 8, bytes + 1), 0u);
}

struct TSealCase {
  const char* Name;
  std::size_t Size;
};

TEST(SealImage, SealedImagesPassTheCheckAndAnyFlippedBitFails) {
  const TSealCase cases[] = {
      {"one word: only the CRC word", 4},
      {"two words", 8},
      {"a whole block", 1024},
      // The CRC word is the last whole one; the tail behind it stays as it is.
      {"one byte behind the last word", 1025},
      {"three bytes behind the last word", 1027},
  };
  for (const TSealCase& testCase : cases) {
    SCOPED_TRACE(testCase.Name);
    std::vector<std::uint8_t> image(testCase.Size);
    for (std::size_t index = 0; index < image.size(); ++index) {
      // Neighbouring bytes differ (5, 18, 31, ...), so a byte moved by sealing would show.
      image[index] = static_cast<std::uint8_t>(index * 13 + 5);
    }
    const std::vector<std::uint8_t> unsealed = image;
    EXPECT_FALSE(IsSealedImage(image));
    const std::uint32_t crc = SealImage(image);
    EXPECT_TRUE(IsSealedImage(image));

    // Start of the last whole word: for 1027 bytes, 1027 / 4 * 4 - 4 = 1020, which leaves bytes
    // 1024 to 1026 as the tail.
    const std::size_t crcAt = testCase.Size / 4 * 4 - 4;
    // For the 4-byte image this covers no bytes, so the CRC is the start value and the sealed
    // image is four 0xFF bytes.
    EXPECT_EQ(crc, Crc32Words(kCrc32Start, crcAt, unsealed.data()));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(crcAt),
                           unsealed.begin()));
    EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(crcAt + 4), image.end(),
                           unsealed.begin() + static_cast<std::ptrdiff_t>(crcAt + 4)));
    // The first byte and both ends of the CRC word. No tail byte is tried, since a change there
    // goes undetected.
    for (const std::size_t flipped : {std::size_t{0}, crcAt, crcAt + 3}) {
      std::vector<std::uint8_t> damaged = image;
      damaged[flipped] ^= 0x80;
      EXPECT_FALSE(IsSealedImage(damaged)) << "byte " << flipped;
    }
  }
}

struct TCheckCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  bool Sealed;
};

TEST(IsSealedImage, KnownImages) {
  // An image is sealed only if its sum is zero, so an image without a whole word fails: its sum is
  // still 0xFFFFFFFF.
  const TCheckCase cases[] = {
      {"abcd and its CRC", {0x61, 0x62, 0x63, 0x64, 0x36, 0x1C, 0x2F, 0xA6}, true},
      {"smallest valid image", {0xFF, 0xFF, 0xFF, 0xFF}, true},
      {"empty: the CRC stays at its start", {}, false},
      {"three bytes are no word", {0xFF, 0xFF, 0xFF}, false},
      {"abcd alone", {0x61, 0x62, 0x63, 0x64}, false},
  };
  for (const TCheckCase& testCase : cases) {
    EXPECT_EQ(IsSealedImage(testCase.Bytes), testCase.Sealed) << testCase.Name;
  }
}

}  // namespace
}  // namespace zarvik
