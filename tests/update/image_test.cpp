// Loading the firmware image from files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zarvik/testing/image_files.h"
#include "zarvik/update/image.h"
#include "zarvik/update/image_file.h"
#include "zarvik/update/transfer.h"

namespace zarvik::update {
namespace {

class ImageTest : public ::testing::Test {
 protected:
  vcl::String Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return testing::WriteImageFile(FDirectory.Path() / name, bytes);
  }
  testing::TTemporaryDirectory FDirectory;
  TFirmwareImage FImage;
};

struct TLoadCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  TImageLoadResult Result;
};

class ImageLoadTest : public ImageTest, public ::testing::WithParamInterface<TLoadCase> {};

TEST_P(ImageLoadTest, AcceptsOnlyWhatFitsAndChecks) {
  const TLoadCase& row = GetParam();
  const TImageLoadResult result = FImage.LoadFile(Write("image.bin", row.Bytes));
  EXPECT_EQ(result, row.Result);
  if (row.Result == TImageLoadResult::Loaded) {
    ASSERT_EQ(FImage.ImageSize(), static_cast<std::int32_t>(row.Bytes.size()));
    EXPECT_TRUE(std::equal(row.Bytes.begin(), row.Bytes.end(), FImage.ImageBuffer().begin()));
  } else {
    EXPECT_EQ(FImage.ImageSize(), 0);
  }
}

// The in-memory path that the fuzzer takes answers as the file does.
TEST_P(ImageLoadTest, LoadsTheSameFromMemory) {
  const TLoadCase& row = GetParam();
  EXPECT_EQ(FImage.LoadBytes(row.Bytes), row.Result);
  EXPECT_EQ(FImage.ImageSize(), row.Result == TImageLoadResult::Loaded
                                    ? static_cast<std::int32_t>(row.Bytes.size())
                                    : 0);
}

std::vector<std::uint8_t> WithBadWord(std::vector<std::uint8_t> bytes) {
  bytes[100] ^= 0x01;
  return bytes;
}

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
  ASSERT_EQ(FImage.LoadFile(Write("good.bin", testing::SealedImage(4096, 7))),
            TImageLoadResult::Loaded);
  EXPECT_EQ(FImage.LoadFile(vcl::FromUtf8((FDirectory.Path() / "missing.bin").string())),
            TImageLoadResult::NotOpened);
  EXPECT_EQ(FImage.ImageSize(), 0);
}

TEST_F(ImageTest, RefusedFileUnloadsTheImageBeforeIt) {
  ASSERT_EQ(FImage.LoadFile(Write("good.bin", testing::SealedImage(4096, 8))),
            TImageLoadResult::Loaded);
  EXPECT_EQ(FImage.LoadFile(Write("bad.bin", WithBadWord(testing::SealedImage(4096, 9)))),
            TImageLoadResult::BadChecksum);
  EXPECT_EQ(FImage.ImageSize(), 0);
}

// Each owner (a window, a command's run) has an image of its own.
TEST_F(ImageTest, ImagesOfTwoOwnersStayApart) {
  ASSERT_EQ(FImage.LoadFile(Write("good.bin", testing::SealedImage(4096, 14))),
            TImageLoadResult::Loaded);
  TFirmwareImage other;
  EXPECT_EQ(other.ImageSize(), 0);
  EXPECT_TRUE(std::all_of(other.ImageBuffer().begin(), other.ImageBuffer().end(),
                          [](std::uint8_t byte) { return byte == 0; }));
  other.Discard();
  EXPECT_EQ(FImage.ImageSize(), 4096);
  EXPECT_EQ(other.ImageBuffer().size(), kMaxImageSize);
}

TEST_F(ImageTest, OpensANameOutsideAscii) {
  EXPECT_EQ(FImage.LoadFile(Write("прошивка табло.bin", testing::SealedImage(1024, 10))),
            TImageLoadResult::Loaded);
}

// The longer image's tail stays behind the shorter one and travels in its last,
// short block, as the devices have always received it.
TEST_F(ImageTest, ShorterImageKeepsTheLongerOnesTailForItsShortBlock) {
  const std::vector<std::uint8_t> longer = testing::SealedImage(4096, 11);
  const std::vector<std::uint8_t> shorter = testing::SealedImage(1000, 12);
  ASSERT_EQ(FImage.LoadFile(Write("longer.bin", longer)), TImageLoadResult::Loaded);
  ASSERT_EQ(FImage.LoadFile(Write("shorter.bin", shorter)), TImageLoadResult::Loaded);
  EXPECT_TRUE(std::equal(longer.begin() + 1000, longer.end(), FImage.ImageBuffer().begin() + 1000));

  TBlockTransfer transfer;
  transfer.Start(FImage.ImageBuffer(), FImage.ImageSize(), TIpv4Address(1), 0);
  transfer.Tick(0);
  std::vector<std::uint8_t> data;
  for (const TTransferAction& action : transfer.TakeActions()) {
    if (const auto* block = std::get_if<TSendBlock>(&action)) {
      data.assign(block->Frame.begin() + 10, block->Frame.begin() + 1034);
    }
  }
  ASSERT_EQ(data.size(), 1024u);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), data.begin()));
  EXPECT_TRUE(std::equal(longer.begin() + 1000, longer.begin() + 1024, data.begin() + 1000));
}

// Only a hang guard: a refusal comes at once.
constexpr auto kHangGuard = std::chrono::seconds(30);

// Anything but a regular file is refused before a byte is read: a folder, a
// device that never ends, and a named pipe, whose opening would otherwise
// wait for a writer that never comes.
TEST_F(ImageTest, WhatIsNoRegularFileIsABadFile) {
  ASSERT_EQ(FImage.LoadFile(Write("good.bin", testing::SealedImage(4096, 13))),
            TImageLoadResult::Loaded);
  const std::filesystem::path pipe = FDirectory.Path() / "pipe.bin";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::filesystem::path paths[] = {FDirectory.Path(), "/dev/zero", pipe};
  for (const std::filesystem::path& path : paths) {
    SCOPED_TRACE(path.string());
    // On a thread of its own that the test need not join: a loader that reads
    // /dev/zero for ever could not be stopped.
    auto result = std::make_shared<std::promise<TImageLoadResult>>();
    std::future<TImageLoadResult> loading = result->get_future();
    std::thread([this, path, result] {
      result->set_value(FImage.LoadFile(vcl::FromUtf8(path.string())));
    }).detach();
    if (loading.wait_for(kHangGuard) != std::future_status::ready) {
      // The loader still uses this test's image, so the test cannot go on.
      std::cerr << "the loader of " << path << " did not return within 30 s" << std::endl;
      std::abort();
    }
    EXPECT_EQ(loading.get(), TImageLoadResult::BadFile);
    EXPECT_EQ(FImage.ImageSize(), 0);
    EXPECT_EQ(ImageLoadMessage(TImageLoadResult::BadFile), u"Неверный файл");
  }
}

// A source that hands out `chunk` bytes a call from `content`, then fails
// with a read error when `failAt` bytes are handed out, else ends.
struct TSourceCase {
  const char* Name;
  std::size_t ContentSize;
  std::size_t Limit;
  std::size_t Chunk;
  std::size_t FailAt;  // SIZE_MAX: never
  TFileReadResult Result;
};

void PrintTo(const TSourceCase& row, std::ostream* out) {
  *out << row.Name;
}

class BoundedReadTest : public ::testing::TestWithParam<TSourceCase> {};

TEST_P(BoundedReadTest, ReadsWholeSourcesUpToTheLimitAndNeverMoreThanOneByteBeyond) {
  const TSourceCase& row = GetParam();
  std::vector<std::uint8_t> content(row.ContentSize);
  for (std::size_t index = 0; index < content.size(); ++index) {
    content[index] = static_cast<std::uint8_t>(index * 7 + 1);
  }
  std::size_t handedOut = 0;
  std::size_t askedFor = 0;
  const TByteSource source = [&](std::uint8_t* into, std::size_t count) -> long {
    askedFor += count;
    if (handedOut >= row.FailAt) {
      return -1;
    }
    const std::size_t take = std::min({count, row.Chunk, content.size() - handedOut});
    std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(handedOut), take, into);
    handedOut += take;
    return static_cast<long>(take);
  };
  std::vector<std::uint8_t> bytes = {0xEE};
  EXPECT_EQ(ReadAtMost(source, row.Limit, bytes), row.Result);
  EXPECT_LE(handedOut, row.Limit + 1);
  if (row.Result == TFileReadResult::Read) {
    EXPECT_EQ(bytes, content);
  } else {
    EXPECT_TRUE(bytes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, BoundedReadTest,
    ::testing::Values(
        TSourceCase{"Empty", 0, 16, 16, SIZE_MAX, TFileReadResult::Read},
        TSourceCase{"AtTheLimit", 16, 16, 16, SIZE_MAX, TFileReadResult::Read},
        TSourceCase{"AtTheLimitByteByByte", 16, 16, 1, SIZE_MAX, TFileReadResult::Read},
        TSourceCase{"OneBeyond", 17, 16, 16, SIZE_MAX, TFileReadResult::TooLarge},
        TSourceCase{"FarBeyondInShortReads", 100'000, 16, 3, SIZE_MAX, TFileReadResult::TooLarge},
        TSourceCase{"LargeAtTheLimit", kMaxImageSize, kMaxImageSize, 4093, SIZE_MAX,
                    TFileReadResult::Read},
        TSourceCase{"LargeOneBeyond", kMaxImageSize + 1, kMaxImageSize, 65536, SIZE_MAX,
                    TFileReadResult::TooLarge},
        TSourceCase{"ErrorAtTheStart", 16, 16, 16, 0, TFileReadResult::ReadError},
        TSourceCase{"ErrorAfterAShortRead", 16, 16, 5, 5, TFileReadResult::ReadError}),
    [](const auto& testCase) { return testCase.param.Name; });

TEST(ImageLoadMessageTest, NamesEachRefusal) {
  EXPECT_EQ(ImageLoadMessage(TImageLoadResult::BadFile), u"Неверный файл");
  EXPECT_EQ(ImageLoadMessage(TImageLoadResult::BadChecksum), u"Неверная контрольная сумма");
  EXPECT_EQ(ImageLoadMessage(TImageLoadResult::NotOpened), u"");
  EXPECT_EQ(ImageLoadMessage(TImageLoadResult::Loaded), u"");
}

}  // namespace
}  // namespace zarvik::update
