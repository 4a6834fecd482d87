// image seal and image check as a firmware build pipeline runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "zarvik/protocol/image.h"

namespace {

using zarvik::cli::testing::RunTool;
using zarvik::cli::testing::WriteFile;

// Runs the image subcommands through RunTool on files in a directory made for each test, and
// judges them by exit code, standard error and what is left on disk. Unsealed writes the input,
// seal turns it into a second file, and check reads either one. Status 0 means accepted, 3 a
// refused file and 2 a command line that cannot be used.
class ImageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the pattern has to be a modifiable string.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zarvik-fw-image-XXXXXX").string();
    FDirectory = mkdtemp(pattern.data());
  }
  void TearDown() override { std::filesystem::remove_all(FDirectory); }

  std::string PathOf(const std::string& name) const { return (FDirectory / name).string(); }

  // Writes `size` bytes of a pattern as the unsealed build output.
  std::string Unsealed(std::size_t size) const {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t index = 0; index < size; ++index) {
      // The cast keeps the low eight bits: index 36 gives 255 and index 37 gives 262 - 256 = 6. As
      // 7 is odd, the pattern repeats only after 256 bytes.
      bytes[index] = static_cast<std::uint8_t>(index * 7 + 3);
    }
    WriteFile(PathOf("in.bin"), bytes);
    return PathOf("in.bin");
  }

  std::filesystem::path FDirectory;
};

TEST_F(ImageCommandTest, SealedImagePassesTheCheckAndAFlippedByteFails) {
  const std::string sealed = PathOf("out.bin");
  ASSERT_EQ(RunTool({"image", "seal", Unsealed(4096), sealed}).ExitCode, 0);
  EXPECT_EQ(std::filesystem::file_size(sealed), 4100u) << "one CRC word appended";

  const auto check = RunTool({"image", "check", sealed});
  EXPECT_EQ(check.ExitCode, 0) << check.Errors;
  EXPECT_NE(check.Output.find("4100 bytes"), std::string::npos) << check.Output;

  std::vector<std::uint8_t> bytes(4100);
  {
    std::FILE* file = std::fopen(sealed.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
  // A flip anywhere, the CRC word itself included, must be caught.
  for (const std::size_t position : {std::size_t{0}, std::size_t{2049}, std::size_t{4099}}) {
    // Starting from the intact copy keeps one flipped bit per round. Position 4099 is the last
    // byte of the CRC word, which fills 4096 to 4099.
    std::vector<std::uint8_t> damaged = bytes;
    damaged[position] ^= 0x01;
    WriteFile(PathOf("damaged.bin"), damaged);
    const auto damagedCheck = RunTool({"image", "check", PathOf("damaged.bin")});
    EXPECT_EQ(damagedCheck.ExitCode, 3) << "byte " << position;
    // Status 3 also stands for a wrong size, so the text has to show that the CRC was the reason.
    EXPECT_NE(damagedCheck.Errors.find("CRC"), std::string::npos) << damagedCheck.Errors;
  }
}

// The seal of an empty input is the smallest image that loads.
TEST_F(ImageCommandTest, SealSizesAtTheEdges) {
  struct TCase {
    std::size_t InputSize;
    int SealExit;
    const char* Why;
  };
  const TCase cases[] = {
      {0, 0, "an empty build gives FF FF FF FF"},
      {zarvik::kMaxImageSize - 4, 0, "exactly the largest image"},
      {zarvik::kMaxImageSize, 3, "sealed it would be 4 bytes too large"},
      {1023, 3, "a tail that is no whole word"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Why);
    const std::string sealed = PathOf("out.bin");
    // The rows share out.bin: a file left by an accepted row would fail the test of a refused one.
    // Removing a file that is not there is no error.
    std::filesystem::remove(sealed);
    const auto seal = RunTool({"image", "seal", Unsealed(row.InputSize), sealed});
    EXPECT_EQ(seal.ExitCode, row.SealExit) << seal.Errors;
    if (row.SealExit == 0) {
      EXPECT_EQ(RunTool({"image", "check", sealed}).ExitCode, 0);
    } else {
      EXPECT_FALSE(std::filesystem::exists(sealed)) << "nothing written for a refused input";
      EXPECT_EQ(std::count(seal.Errors.begin(), seal.Errors.end(), '\n'), 1) << seal.Errors;
    }
  }
}

TEST_F(ImageCommandTest, CheckRefusesWhatCannotBeAnImage) {
  struct TCase {
    std::size_t Size;
    const char* Why;
  };
  // The empty file is refused here although an empty build can be sealed: sealing adds the four
  // CRC bytes that this file lacks.
  const TCase cases[] = {
      {0, "empty: the CRC stays at its start value"},
      {3, "shorter than one word"},
      {zarvik::kMaxImageSize + 1, "larger than the largest image"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Why);
    EXPECT_EQ(RunTool({"image", "check", Unsealed(row.Size)}).ExitCode, 3);
  }
  EXPECT_EQ(RunTool({"image", "check", PathOf("missing.bin")}).ExitCode, 3);
}

TEST(CommandLineTest, BadArgumentsGiveTheirCode) {
  // image check gives 3 for a missing file, so 2 in the x.bin row, with no such file there, means
  // that the token is refused before the file is opened.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"no-such-command"},
      {"flash", "image.bin"},
      {"flash", "image.bin", "--target", "192.168.66.x"},
      {"reset", "--target", "not-an-address"},
      {"--console-token", "AB1234", "image", "check", "x.bin"},
      {"scan", "--seconds", "0"},
  };
  for (const auto& arguments : cases) {
    const auto run = RunTool(arguments);
    EXPECT_EQ(run.ExitCode, 2) << ::testing::PrintToString(arguments);
    EXPECT_FALSE(run.Errors.empty()) << ::testing::PrintToString(arguments);
  }
  EXPECT_EQ(RunTool({"--help"}).ExitCode, 0);
  EXPECT_NE(RunTool({"flash", "--help"}).Output.find("--target"), std::string::npos);
}

}  // namespace
