// Image files as a tool reads and writes them: each refusal as a value, with
// what its words need.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/testing/image_files.h"
#include "zarvik/update/image_file_io.h"

namespace zarvik::update {
namespace {

namespace fs = std::filesystem;

struct TLoadFaultCase {
  const char* Name;
  // None: no file at all.
  std::optional<std::vector<std::uint8_t>> Bytes;
  TImageFileFault Fault;
  std::uintmax_t Size;
};

void PrintTo(const TLoadFaultCase& row, std::ostream* out) {
  *out << row.Name;
}

class ImageFileLoadTest : public ::testing::TestWithParam<TLoadFaultCase> {
 protected:
  testing::TTemporaryDirectory FDirectory;
  TFirmwareImage FImage;
};

TEST_P(ImageFileLoadTest, SaysWhyAFileIsNoImage) {
  const TLoadFaultCase& row = GetParam();
  const fs::path path = FDirectory.Path() / "image.bin";
  if (row.Bytes) {
    testing::WriteImageFile(path, *row.Bytes);
  }
  const TImageFileResult result = LoadImageFile(path, vcl::FromUtf8(path.string()), FImage);
  EXPECT_EQ(result.Fault, row.Fault);
  EXPECT_EQ(result.Size, row.Size);
  EXPECT_EQ(FImage.ImageSize() > 0, row.Fault == TImageFileFault::None);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageFileLoadTest,
    ::testing::Values(
        TLoadFaultCase{"Sealed", testing::SealedImage(4096, 3), TImageFileFault::None, 0},
        TLoadFaultCase{"Missing", std::nullopt, TImageFileFault::CannotOpen, 0},
        TLoadFaultCase{"Empty", std::vector<std::uint8_t>{}, TImageFileFault::Empty, 0},
        TLoadFaultCase{"ShorterThanAWord", std::vector<std::uint8_t>{1, 2, 3},
                       TImageFileFault::ShorterThanAWord, 3},
        TLoadFaultCase{"TailBehindTheWords", std::vector<std::uint8_t>(6, 7),
                       TImageFileFault::TailBehindTheWords, 6},
        // Whole words whose CRC is not zero.
        TLoadFaultCase{"WholeWordsNotSealed", std::vector<std::uint8_t>(8, 7),
                       TImageFileFault::NotSealed, 8}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

class ImageFileTest : public ::testing::Test {
 protected:
  testing::TTemporaryDirectory FDirectory;
};

TEST_F(ImageFileTest, MissingFileIsToldWithTheSystemsReason) {
  TFirmwareImage image;
  const fs::path path = FDirectory.Path() / "missing.bin";
  const TImageFileResult result = LoadImageFile(path, vcl::FromUtf8(path.string()), image);
  EXPECT_EQ(result.Fault, TImageFileFault::CannotOpen);
  EXPECT_FALSE(result.SystemReason.empty());
}

TEST_F(ImageFileTest, FolderIsRefusedWithItsType) {
  TFirmwareImage image;
  std::vector<std::uint8_t> bytes;
  const fs::path& path = FDirectory.Path();
  const vcl::String name = vcl::FromUtf8(path.string());
  for (const TImageFileResult& result :
       {LoadImageFile(path, name, image), ReadImageFile(path, name, 64, bytes)}) {
    EXPECT_EQ(result.Fault, TImageFileFault::NotRegular);
    EXPECT_EQ(result.Type, fs::file_type::directory);
  }
}

TEST_F(ImageFileTest, ReadTakesUpToTheLimitAndRefusesMore) {
  const fs::path path = FDirectory.Path() / "raw.bin";
  const std::vector<std::uint8_t> content(64, 5);
  testing::WriteImageFile(path, content);
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(ReadImageFile(path, vcl::FromUtf8(path.string()), 64, bytes).Fault,
            TImageFileFault::None);
  EXPECT_EQ(bytes, content);
  EXPECT_EQ(ReadImageFile(path, vcl::FromUtf8(path.string()), 63, bytes).Fault,
            TImageFileFault::TooLarge);
}

TEST_F(ImageFileTest, WrittenFileReadsBackAndAFailedWriteLeavesNothing) {
  const std::vector<std::uint8_t> bytes(16, 9);
  const fs::path written = FDirectory.Path() / "out.bin";
  ASSERT_EQ(WriteImageFile(written, bytes).Fault, TImageFileFault::None);
  std::vector<std::uint8_t> back;
  ReadImageFile(written, vcl::FromUtf8(written.string()), 64, back);
  EXPECT_EQ(back, bytes);

  const fs::path nowhere = FDirectory.Path() / "no-such-folder" / "out.bin";
  const TImageFileResult result = WriteImageFile(nowhere, bytes);
  EXPECT_EQ(result.Fault, TImageFileFault::CannotWrite);
  EXPECT_FALSE(result.SystemReason.empty());
  EXPECT_FALSE(fs::exists(nowhere));
}

}  // namespace
}  // namespace zarvik::update
