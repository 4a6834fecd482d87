// Loading the firmware image from files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "zarvik/update/image.h"
#include "zarvik/update/transfer.h"

namespace zarvik::update {
namespace {

// LoadImageFile reports through the shared ImageBuffer and ImageSize, which outlive a test, so
// SetUp clears both; otherwise bytes left by an earlier test could satisfy a comparison in a later
// one.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageBuffer.fill(0);
    ImageSize = 0;
  }
  vcl::String Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return testing::WriteImageFile(FDirectory.Path() / name, bytes);
  }
  testing::TTemporaryDirectory FDirectory;
};

struct TLoadCase {
  // Becomes the test's name suffix, so gtest needs it unique and made of letters, digits or
  // underscores.
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  TImageLoadResult Result;
};

// ImageTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ImageLoadTest : public ImageTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(ImageLoadTest, AcceptsOnlyWhatFitsAndChecks) {
  const TLoadCase& row = GetParam();
  const TImageLoadResult result = LoadImageFile(Write("image.bin", row.Bytes));
  EXPECT_EQ(result, row.Result);
  if (row.Result == TImageLoadResult::Loaded) {
    ASSERT_EQ(ImageSize, static_cast<std::int32_t>(row.Bytes.size()));
    EXPECT_TRUE(std::equal(row.Bytes.begin(), row.Bytes.end(), ImageBuffer.begin()));
  } else {
    EXPECT_EQ(ImageSize, 0);
  }
}

// Flips the lowest bit of byte 100, which lies in word 25 (100 / 4) and so under the checksum. The
// input needs at least 101 bytes; the 4096-byte images used here have them.
std::vector<std::uint8_t> WithBadWord(std::vector<std::uint8_t> bytes) {
  bytes[100] ^= 0x01;
  return bytes;
}

// The oversized file is sealed like the good ones, so only its size can refuse it; the flipped one
// has the size of Sealed4096, so only its content can.
INSTANTIATE_TEST_SUITE_P(
    Files, ImageLoadTest,
    ::testing::Values(
        // Empty: the CRC stays at its start value.
        TLoadCase{"Empty", {}, TImageLoadResult::BadChecksum},
        // Under one word: nothing is checked, so nothing can hold.
        TLoadCase{"ThreeBytes", {0xFF, 0xFF, 0xFF}, TImageLoadResult::BadChecksum},
        // The smallest file that loads.
        TLoadCase{"FourOnes", {0xFF, 0xFF, 0xFF, 0xFF}, TImageLoadResult::Loaded},
        TLoadCase{"Sealed1000", testing::SealedImage(1000, 1), TImageLoadResult::Loaded},
        // One byte behind the CRC word: not covered, still part of the image.
        TLoadCase{"Sealed1025", testing::SealedImage(1025, 2), TImageLoadResult::Loaded},
        TLoadCase{"Sealed4096", testing::SealedImage(4096, 3), TImageLoadResult::Loaded},
        TLoadCase{"Largest", testing::SealedImage(kMaxImageSize, 4), TImageLoadResult::Loaded},
        TLoadCase{"OneByteTooLarge", testing::SealedImage(kMaxImageSize + 1, 5),
                  TImageLoadResult::BadFile},
        TLoadCase{"OneBitFlipped", WithBadWord(testing::SealedImage(4096, 6)),
                  TImageLoadResult::BadChecksum}),
    [](const auto& testCase) { return testCase.param.Name; });

TEST_F(ImageTest, MissingFileIsNotOpenedAndUnloadsTheImage) {
  // The good image makes ImageSize nonzero first; SetUp leaves it at 0, so without this load the
  // last check would hold even if a failed open changed nothing.
  ASSERT_EQ(LoadImageFile(Write("good.bin", testing::SealedImage(4096, 7))),
            TImageLoadResult::Loaded);
  EXPECT_EQ(LoadImageFile(vcl::FromUtf8((FDirectory.Path() / "missing.bin").string())),
            TImageLoadResult::NotOpened);
  EXPECT_EQ(ImageSize, 0);
}

TEST_F(ImageTest, RefusedFileUnloadsTheImageBeforeIt) {
  ASSERT_EQ(LoadImageFile(Write("good.bin", testing::SealedImage(4096, 8))),
            TImageLoadResult::Loaded);
  EXPECT_EQ(LoadImageFile(Write("bad.bin", WithBadWord(testing::SealedImage(4096, 9)))),
            TImageLoadResult::BadChecksum);
  EXPECT_EQ(ImageSize, 0);
}

// The name goes through the vcl::String that Write returns, so a conversion losing the Cyrillic
// letters would leave LoadImageFile looking for another file.
TEST_F(ImageTest, OpensANameOutsideAscii) {
  EXPECT_EQ(LoadImageFile(Write("прошивка табло.bin", testing::SealedImage(1024, 10))),
            TImageLoadResult::Loaded);
}

// The longer image's tail stays behind the shorter one and travels in its last,
// short block, as the devices have always received it.
TEST_F(ImageTest, ShorterImageKeepsTheLongerOnesTailForItsShortBlock) {
  const std::vector<std::uint8_t> longer = testing::SealedImage(4096, 11);
  const std::vector<std::uint8_t> shorter = testing::SealedImage(1000, 12);
  ASSERT_EQ(LoadImageFile(Write("longer.bin", longer)), TImageLoadResult::Loaded);
  ASSERT_EQ(LoadImageFile(Write("shorter.bin", shorter)), TImageLoadResult::Loaded);
  EXPECT_TRUE(std::equal(longer.begin() + 1000, longer.end(), ImageBuffer.begin() + 1000));

  TBlockTransfer transfer;
  // At 1000 bytes the image is shorter than one block, so the first block sent is also the last,
  // short one.
  transfer.Start(ImageBuffer, ImageSize, 1, 0);
  transfer.PauseEnded(0);
  std::vector<std::uint8_t> data;
  for (const TTransferAction& action : transfer.TakeActions()) {
    if (const auto* block = std::get_if<TSendBlock>(&action)) {
      // Keeps the 1024 payload bytes, frame bytes 10 to 1033, and leaves out what surrounds them.
      data.assign(block->Frame.begin() + 10, block->Frame.begin() + 1034);
    }
  }
  // Without a block action data stays empty, and the comparisons below would read past its end.
  ASSERT_EQ(data.size(), 1024u);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), data.begin()));
  EXPECT_TRUE(std::equal(longer.begin() + 1000, longer.begin() + 1024, data.begin() + 1000));
}

TEST(ImageLoadMessageTest, NamesEachRefusal) {
  EXPECT_EQ(ImageLoadMessage(TImageLoadResult::BadFile), u"Неверный файл");
  EXPECT_EQ(ImageLoadMessage(TImageLoadResult::BadChecksum), u"Неверная контрольная сумма");
  EXPECT_EQ(ImageLoadMessage(TImageLoadResult::NotOpened), u"");
  EXPECT_EQ(ImageLoadMessage(TImageLoadResult::Loaded), u"");
}

}  // namespace
}  // namespace zarvik::update
