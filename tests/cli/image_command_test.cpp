// image seal and image check as a firmware build pipeline runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"
#include "zarvik/protocol/image.h"
#include "zarvik/testing/sealed_image.h"
#include "zarvik/testing/temporary_directory.h"

namespace {

using zarvik::cli::testing::IsJson;
using zarvik::cli::testing::ReadFile;
using zarvik::cli::testing::RunTool;
using zarvik::testing::WriteFile;

// Each path lies in this test's own temporary directory. gtest builds a new fixture per test, so
// tests can reuse names such as in.bin and out.bin without meeting each other's files.
class ImageCommandTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (FDirectory / name).string(); }

  // Writes `size` bytes of a pattern as the unsealed build output.
  std::string Unsealed(std::size_t size) const {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t index = 0; index < size; ++index) {
      // The cast keeps the low byte: index 36 gives 255, and index 37 gives 262, stored as 6.
      bytes[index] = static_cast<std::uint8_t>(index * 7 + 3);
    }
    // The name is fixed, so a test holds one unsealed input at a time: a second call returns the
    // same path as the first.
    WriteFile(PathOf("in.bin"), bytes);
    return PathOf("in.bin");
  }

  zarvik::testing::TTemporaryDirectory FTemporary;
  // Must stay below FTemporary: members are initialised in declaration order, and this reference
  // is bound to the path inside that member.
  const std::filesystem::path& FDirectory = FTemporary.Path();
};

TEST_F(ImageCommandTest, SealedImagePassesTheCheckAndAFlippedByteFails) {
  const std::string sealed = PathOf("out.bin");
  // 4096 is a multiple of 4, so the input has no tail and sealing only adds the CRC word: 4096 + 4
  // = 4100.
  ASSERT_EQ(RunTool({"image", "seal", Unsealed(4096), sealed}).ExitCode, 0);
  EXPECT_EQ(std::filesystem::file_size(sealed), 4100u) << "one CRC word appended";

  const auto check = RunTool({"image", "check", sealed});
  EXPECT_EQ(check.ExitCode, 0) << check.Errors;
  // The size reported is that of the whole sealed file, CRC word included, not the 4096 bytes that
  // went in.
  EXPECT_NE(check.Output.find("4100 bytes"), std::string::npos) << check.Output;

  std::vector<std::uint8_t> bytes(4100);
  {
    std::FILE* file = std::fopen(sealed.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // A short read would leave zeros at the end of the buffer, and the damaged copies below would
    // then fail the check for the wrong reason.
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
  // A flip anywhere, the CRC word itself included, must be caught.
  for (const std::size_t position : {std::size_t{0}, std::size_t{2049}, std::size_t{4099}}) {
    // A new copy each round keeps the damage to a single bit; flipping in place would add up the
    // earlier flips.
    std::vector<std::uint8_t> damaged = bytes;
    damaged[position] ^= 0x01;
    WriteFile(PathOf("damaged.bin"), damaged);
    const auto damagedCheck = RunTool({"image", "check", PathOf("damaged.bin")});
    // Exit code 3 is for a file or image that is refused. The tests below expect 2 where the
    // arguments themselves are wrong.
    EXPECT_EQ(damagedCheck.ExitCode, 3) << "byte " << position;
    EXPECT_NE(damagedCheck.Errors.find("CRC"), std::string::npos) << damagedCheck.Errors;
  }
}

TEST_F(ImageCommandTest, SealSizesAtTheEdges) {
  struct TCase {
    std::size_t InputSize;
    int SealExit;
    const char* Why;
  };
  // Sealing adds 4 bytes, so an input of kMaxImageSize - 4 lands exactly on the limit, while one
  // of kMaxImageSize would end 4 bytes above it. 1023 is 255 * 4 + 3, so three bytes are left over
  // after the last whole word.
  const TCase cases[] = {
      {0, 3, "an empty input is no build"},
      {zarvik::kMaxImageSize - 4, 0, "exactly the largest image"},
      {zarvik::kMaxImageSize, 3, "sealed it would be 4 bytes too large"},
      {1023, 3, "a tail that is no whole word"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Why);
    const std::string sealed = PathOf("out.bin");
    // The row that succeeds leaves an out.bin behind, and the next row would take it for output of
    // a refused seal. Removing a file that does not exist is no error here.
    std::filesystem::remove(sealed);
    const auto seal = RunTool({"image", "seal", Unsealed(row.InputSize), sealed});
    EXPECT_EQ(seal.ExitCode, row.SealExit) << seal.Errors;
    if (row.SealExit == 0) {
      // The largest image must also pass the check, so both subcommands have to agree on the
      // limit.
      EXPECT_EQ(RunTool({"image", "check", sealed}).ExitCode, 0);
    } else {
      EXPECT_FALSE(std::filesystem::exists(sealed)) << "nothing written for a refused input";
      // One newline means one line of error text, which keeps a build log readable and rules out a
      // second message for the same failure.
      EXPECT_EQ(std::count(seal.Errors.begin(), seal.Errors.end(), '\n'), 1) << seal.Errors;
    }
  }
}

TEST_F(ImageCommandTest, CheckRefusesWhatCannotBeAnImage) {
  struct TCase {
    std::size_t Size;
    const char* Why;
  };
  // Sealing would refuse these sizes, or never produce them, so the files reach the check without
  // a seal. Only the exit code matters here; the wording is tested in
  // CheckSaysWhatIsWrongAndWhatToDo.
  const TCase cases[] = {
      {0, "empty: the CRC stays at its start value"},
      {3, "shorter than one word"},
      {zarvik::kMaxImageSize + 1, "larger than the largest image"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Why);
    EXPECT_EQ(RunTool({"image", "check", Unsealed(row.Size)}).ExitCode, 3);
  }
  // A file that does not exist ends with the same code as a bad image, so a script needs only one
  // branch for both.
  EXPECT_EQ(RunTool({"image", "check", PathOf("missing.bin")}).ExitCode, 3);
}

// A seal must never destroy an image: names swapped, sealed twice, or a file
// that is no image file at all.
TEST_F(ImageCommandTest, SealRefusesWhatWouldDestroyOrMakeNoImage) {
  const std::string raw = Unsealed(4096);
  const std::string sealed = PathOf("sealed.bin");
  ASSERT_EQ(RunTool({"image", "seal", raw, sealed}).ExitCode, 0);
  // Both files are read before the refused runs, so the comparison after the loop shows a change
  // made by any of them.
  const std::string rawBytes = ReadFile(raw);
  const std::string sealedBytes = ReadFile(sealed);
  // A FIFO without a writer blocks a plain open for reading, so a run that simply opened it would
  // hang until Finish gives up and kills it.
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(PathOf("dir"));
  // The link has another name but leads to the same file as raw, so comparing the two path strings
  // is not enough to see that OUT is IN.
  std::filesystem::create_symlink(raw, PathOf("link.bin"));
  WriteFile(PathOf("empty.bin"), {});

  // Arguments holds only what follows "image seal"; the loop puts those two words in front.
  struct TCase {
    std::vector<std::string> Arguments;
    int ExitCode;
    const char* Error;
  };
  // OUT being IN is an argument error and ends with 2, whatever the file holds. The other rows
  // fail on what a file is or contains and end with 3. No row may succeed, as each is followed by
  // the check that out.bin does not exist.
  const TCase cases[] = {
      // The names swapped: the sealed image is the input, the raw one the output.
      {{sealed, raw}, 3, "sealed already"},
      {{raw, raw}, 2, "OUT is IN"},
      {{raw, PathOf("link.bin")}, 2, "OUT is IN"},
      {{PathOf("empty.bin"), PathOf("out.bin")}, 3, "empty"},
      {{PathOf("dir"), PathOf("out.bin")}, 3, "a directory"},
      {{"/dev/zero", PathOf("out.bin")}, 3, "a device"},
      {{PathOf("fifo"), PathOf("out.bin")}, 3, "a pipe"},
      {{PathOf("missing.bin"), PathOf("out.bin")}, 3, "No such file or directory"},
      {{raw, PathOf("dir")}, 3, "cannot be written"},
  };
  for (const TCase& row : cases) {
    std::vector<std::string> arguments{"image", "seal"};
    arguments.insert(arguments.end(), row.Arguments.begin(), row.Arguments.end());
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const auto run = RunTool(arguments);
    EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Errors;
    EXPECT_NE(run.Errors.find(row.Error), std::string::npos) << run.Errors;
    EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
    // The reason goes to standard error alone, so a script that reads standard output gets nothing
    // from a refused seal.
    EXPECT_TRUE(run.Output.empty()) << run.Output;
    EXPECT_FALSE(std::filesystem::exists(PathOf("out.bin")));
  }
  // The first row names raw as OUT, so a seal that opened its output before judging its input
  // would have emptied it.
  EXPECT_EQ(ReadFile(raw), rawBytes) << "the raw image is untouched";
  EXPECT_EQ(ReadFile(sealed), sealedBytes);

  // The same input was refused as "sealed already" in the first row; --force lifts that refusal.
  // The result goes to a new name and must pass the check as an image of its own.
  const auto forced = RunTool({"image", "seal", "--force", sealed, PathOf("twice.bin")});
  EXPECT_EQ(forced.ExitCode, 0) << forced.Errors;
  EXPECT_EQ(RunTool({"image", "check", PathOf("twice.bin")}).ExitCode, 0);
}

TEST_F(ImageCommandTest, CheckSaysWhatIsWrongAndWhatToDo) {
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(PathOf("dir"));
  struct TCase {
    std::string Path;
    const char* Error;
  };
  WriteFile(PathOf("empty.bin"), {});
  WriteFile(PathOf("three.bin"), {1, 2, 3});
  // 6 bytes are one whole word and 2 bytes over: long enough for a CRC word, yet no whole number
  // of words.
  WriteFile(PathOf("six.bin"), {1, 2, 3, 4, 5, 6});
  // The first row has a valid size and fails on its CRC alone, so its message names the command
  // that would seal it. The rows after it must get their own reason instead of that advice.
  const TCase cases[] = {
      {Unsealed(4096), "zarvik-fw image seal"},
      // Too short, or with a tail, to be sealed at all: said so, not the CRC.
      {PathOf("empty.bin"), "empty; an image holds at least its CRC word"},
      {PathOf("three.bin"), "3 bytes, shorter than the CRC word"},
      {PathOf("six.bin"), "size 6 is not a multiple of 4 bytes"},
      {PathOf("missing.bin"), "No such file or directory"},
      {PathOf("dir"), "a directory"},
      {PathOf("fifo"), "a pipe"},
      {"/dev/zero", "a device"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Path);
    const auto run = RunTool({"image", "check", row.Path});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_NE(run.Errors.find(row.Error), std::string::npos) << run.Errors;
    // The advice has to fit on the same line as the reason.
    EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
  }
}

// A name in Windows-1251 ("прошивка.bin"), as copied from a Windows share:
// no UTF-8, yet the file it names is read and written, and shown escaped.
TEST_F(ImageCommandTest, ANameThatIsNoUtf8StillNamesItsFile) {
  // A hex escape takes in every hex digit that follows it. The dot ends the last one, so ".bin"
  // stays plain text.
  const std::string sealed = PathOf("\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.bin");
  const auto seal = RunTool({"image", "seal", Unsealed(1024), sealed});
  EXPECT_EQ(seal.ExitCode, 0) << seal.Errors;
  EXPECT_TRUE(std::filesystem::exists(sealed));
  const auto check = RunTool({"image", "check", sealed});
  EXPECT_EQ(check.ExitCode, 0) << check.Errors;
  // The doubled backslashes stand for single ones in the output: each byte of the name is shown as
  // four printable characters. 1028 is 1024 plus the CRC word.
  EXPECT_NE(check.Output.find("\\xEF\\xF0\\xEE\\xF8\\xE8\\xE2\\xEA\\xE0.bin: 1028 bytes"),
            std::string::npos)
      << check.Output;
  // The same name inside a JSON string must not break the value around it.
  const auto json = RunTool({"image", "check", "--json", sealed});
  EXPECT_TRUE(IsJson(json.Output)) << json.Output;

  // The error path has to escape the name as well, not only the result line.
  const auto missing = RunTool({"image", "check", PathOf("\xEF\xF0.bin")});
  EXPECT_EQ(missing.ExitCode, 3);
  EXPECT_NE(missing.Errors.find("\\xEF\\xF0.bin: cannot be opened"), std::string::npos)
      << missing.Errors;
}

TEST_F(ImageCommandTest, JsonResultsAreJsonWhereverTheOptionStands) {
  // Quotes are legal in a file name. Put into the JSON output as they are, they would end the
  // string early, and IsJson would fail.
  const std::string sealed = PathOf("out \"quoted\".bin");
  // The order matters: the first run creates the sealed file that the other two check. The option
  // stands before the subcommand, between its two words, and at the very end.
  const std::vector<std::vector<std::string>> runs = {
      {"--json", "image", "seal", Unsealed(1024), sealed},
      {"image", "--json", "check", sealed},
      {"image", "check", sealed, "--json"},
  };
  for (const auto& arguments : runs) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const auto run = RunTool(arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_TRUE(IsJson(run.Output)) << run.Output;
    // Both seal and check report the sealed size, 1024 + 4 = 1028.
    EXPECT_NE(run.Output.find("\"size\":1028"), std::string::npos) << run.Output;
  }
}

// The IMAGE is found wherever it stands: each of these gets as far as
// opening it, which fails, before anything is sent.
TEST_F(ImageCommandTest, FlashFindsTheImageWhereverItStands) {
  // The file is never created, so each run must stop at opening it.
  const std::string image = PathOf("missing.bin");
  // The hard part is where a list of values ends: the image after -t must not be taken for another
  // address, and in the last row the word flash has to end a list of two addresses.
  const std::vector<std::vector<std::string>> runs = {
      {"flash", "-t", "10.0.0.7", image, "--timeout", "2"},
      {"flash", "--scoreboard", "-t", "10.0.0.7", image},
      {"--json", "flash", "-t", "10.0.0.7", image},
      // An optional NAME that is the only word for the IMAGE is the IMAGE.
      {"flash", "--scoreboard", image, "-t", "10.0.0.5"},
      {"flash", "--scoreboard", "Finish", image, "-t", "10.0.0.5"},
      {"-t", "10.0.0.7", "10.0.0.8", "flash", image},
  };
  for (const auto& arguments : runs) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const auto run = RunTool(arguments);
    // A 2 here would mean that the arguments were misread; 3 shows that they were accepted and the
    // file was tried.
    EXPECT_EQ(run.ExitCode, 3) << run.Errors;
    // The whole text is compared, so the path in the message proves that the right word was taken
    // for the IMAGE.
    EXPECT_EQ(run.Errors,
              "zarvik-fw: " + image + ": cannot be opened: No such file or directory\n");
  }
}

// Argument errors end before anything is opened or sent, so these run
// without a network of their own.
TEST(CommandLineTest, BadArgumentsSayWhatIsWrong) {
  struct TCase {
    std::vector<std::string> Arguments;
    const char* Error;
  };
  // Numeric rows sit just outside their ranges: 257 parallel devices where 256 are allowed, port
  // 65536 after 65535, and 0x100000000, which needs 33 bits. Error holds only the part of the
  // message that tells the mistakes apart.
  const TCase cases[] = {
      {{}, "no subcommand given (one of: scan, monitor, flash"},
      {{"flsh", "x.bin", "-t", "10.0.0.7"}, "unknown subcommand \"flsh\"; did you mean flash?"},
      {{"--json", "scna"}, "did you mean scan?"},
      {{"image", "chek", "x.bin"}, "unknown image subcommand \"chek\"; did you mean check?"},
      {{"frobnicate"}, "one of: scan, monitor, flash, reset, gps-calib, image"},
      {{"scan", "--jsno"}, "unknown option \"--jsno\"; did you mean --json?"},
      {{"--verbos", "scan"}, "did you mean --verbose?"},
      {{"reset", "-t", "10.0.0.7", "--no-wiat"}, "did you mean --no-wait?"},
      {{"flash", "image.bin"}, "name the devices with --target, or flash every one of a kind"},
      {{"flash", "image.bin", "-t", "10.0.0.7", "--all", "decoders"}, "exclude each other"},
      {{"flash", "image.bin", "--scoreboard", "--all", "scoreboards"}, "exclude each other"},
      {{"flash", "image.bin", "--all", "decoder"}, "did you mean decoders?"},
      {{"-q", "-v", "scan"}, "--quiet and --verbose exclude each other"},
      {{"scan", "-qv"}, "--quiet and --verbose exclude each other"},
      // The parser's own texts never reach the technician.
      {{"image"}, "image: no subcommand given (one of: check, seal)"},
      {{"flash", "-t", "10.0.0.7"}, "flash: IMAGE is missing"},
      {{"image", "check", "a.bin", "b.bin"}, "image check: unexpected \"b.bin\""},
      {{"reset"}, "reset: name the device with --target"},
      {{"gps-calib", "--timeout", "5"}, "gps-calib: name the device with --target"},
      {{"reset", "-t", "10.0.0.7", "--timeout", "abc"},
       "--timeout: \"abc\" is not a whole number from 1 to 3600"},
      {{"flash", "x.bin", "-t", "10.0.0.7", "--parallel", "257"}, "from 1 to 256"},
      {{"scan", "--timeout", "3"}, "scan has no option --timeout"},
      {{"scan", "--seconds"}, "--seconds needs a value"},
      {{"--guard1", "xyz", "scan"}, "--guard1: \"xyz\" is not a 32-bit word"},
      {{"--guard2", "0x100000000", "scan"}, "is not a 32-bit word"},
      {{"--guard1", "0777", "scan"}, "is not a 32-bit word"},
      // Addresses mean what they look like, or are refused.
      {{"reset", "-t", "192.168.66.010"}, "leading zero"},
      {{"reset", "-t", "192.168.66"}, "not a device address: \"192.168.66\""},
      {{"reset", "-t", "192.168.661"}, "not a device address"},
      {{"reset", "-t", "192.168.66.256"}, "not a device address"},
      {{"reset", "-t", "0x7f.0.0.1"}, "not a device address"},
      {{"reset", "-t", " 10.0.0.7"}, "not a device address"},
      {{"reset", "-t", "10.0.0.7 "}, "not a device address"},
      {{"reset", "-t", "0.0.0.0"}, "unspecified address"},
      {{"flash", "image.bin", "--target", "192.168.66.x"}, "not a device address"},
      {{"flash", "image.bin", "--target", "10.0.0.7", "10.0.0.8.9"}, "\"10.0.0.8.9\""},
      // Ports 1-65535 with nothing after them.
      {{"reset", "-t", "10.0.0.7:70000x"}, "the port is a number from 1 to 65535"},
      {{"reset", "-t", "10.0.0.7:65536"}, "the port"},
      {{"reset", "-t", "10.0.0.7:0"}, "the port"},
      {{"reset", "-t", "10.0.0.7:-1"}, "the port"},
      {{"reset", "-t", "10.0.0.7:"}, "the port"},
      {{"gps-calib", "--target", "10.0.0.7:1309:1"}, "the port"},
      // Option placement: the value check holds wherever the option stands.
      {{"--timeout", "0", "reset", "-t", "10.0.0.7"}, "--timeout"},
      {{"reset", "-t", "10.0.0.7", "--timeout", "0"}, "--timeout"},
      {{"reset", "-t", "10.0.0.7", "10.0.0.8"}, "10.0.0.8"},
      {{"--console-token", "AB1234", "image", "check", "x.bin"}, "boot token"},
      {{"scan", "--seconds", "0"}, "--seconds"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.Arguments));
    const auto run = RunTool(row.Arguments);
    EXPECT_EQ(run.ExitCode, 2);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // without scanning the text.
    EXPECT_EQ(run.Errors.rfind("zarvik-fw: ", 0), 0u) << run.Errors;
    EXPECT_NE(run.Errors.find(row.Error), std::string::npos) << run.Errors;
    EXPECT_EQ(std::count(run.Errors.begin(), run.Errors.end(), '\n'), 1) << run.Errors;
    EXPECT_TRUE(run.Output.empty()) << run.Output;
    // These are fragments of the argument parser's stock messages. One of them in the output means
    // that an error got through without being reworded.
    for (const char* stock : {"is required", "not in range", "was not expected",
                              "Could not convert", "excludes", "Expected"}) {
      EXPECT_EQ(run.Errors.find(stock), std::string::npos) << "the parser's own words: " << stock;
    }
  }
  EXPECT_EQ(RunTool({"--help"}).ExitCode, 0);
  // Help of a subcommand must list that subcommand's options.
  EXPECT_NE(RunTool({"flash", "--help"}).Output.find("--target"), std::string::npos);
}

}  // namespace
