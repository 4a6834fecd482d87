// zarvik-fw history: the last flash of each device, read from the history
// file in the state folder that the test gives the tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tool_run.h"
#include "zarvik/update/history.h"

namespace {

using zarvik::cli::testing::IsJson;
using zarvik::cli::testing::RunTool;
using zarvik::update::TFlashRecord;

// Gives each test an empty history at the private path that the tool's runs inherit through the
// environment. Tests write records straight into the file with Record and then look at what a real
// run of the tool makes of them.
class HistoryCommandTest : public ::testing::Test {
 protected:
  static std::filesystem::path File() { return zarvik::cli::testing::PrivateHistoryFile(); }

  void SetUp() override {
    // This must come before the removal below. When the library resolves to another path, ASSERT
    // leaves SetUp here and nothing is deleted, so a history outside the test's own folder stays
    // untouched.
    ASSERT_EQ(zarvik::update::FlashHistoryPath(), File()) << "the tool's runs read this file";
    // Removes the folder and not just the file, so a test also starts without the folder, and the
    // directory that one test puts in the place of the file does not reach the next.
    std::filesystem::remove_all(File().parent_path());
  }

  static void Record(const std::string& device, const std::string& outcome, std::int64_t time,
                     const std::string& id = zarvik::update::NewFlashId(), std::string kind = "") {
    if (kind.empty()) {
      kind = device.find(':') == std::string::npos ? "decoder" : "scoreboard";
    }
    // The values are assigned by position, so they must follow the order of the fields in
    // TFlashRecord. The bytes written come from the outcome: the full 20484 for "flashed", and
    // 3072 for the others, "started" included.
    const TFlashRecord record{time,
                              device,
                              kind == "-" ? "" : kind,
                              "app.bin",
                              20484,
                              std::string(64, 'a'),
                              outcome,
                              outcome == "flashed" ? 20484u : 3072u,
                              id};
    // An empty string means that the record was appended. ASSERT ends Record alone; the test that
    // called it goes on.
    ASSERT_EQ(zarvik::update::AppendFlashRecord(File(), record), "");
  }
};

TEST_F(HistoryCommandTest, ShowsTheLastFlashOfEachDevice) {
  Record("192.168.66.1", "failed", 1797449000);
  Record("192.168.66.7:2309", "flashed", 1797449100);
  Record("192.168.66.1", "flashed", 1797449857);
  const auto run = RunTool({"history"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Output,
            "DEVICE                KIND       OUTCOME      TIME (UTC)           IMAGE\n"
            "192.168.66.7:2309     scoreboard flashed      2026-12-16 19:25:00  app.bin (20484 "
            "bytes, 20484 written, sha256 aaaaaaaaaaaa)\n"
            "192.168.66.1          decoder    flashed      2026-12-16 19:37:37  app.bin (20484 "
            "bytes, 20484 written, sha256 aaaaaaaaaaaa)\n");
}

TEST_F(HistoryCommandTest, TargetsChooseTheDevices) {
  Record("192.168.66.1", "flashed", 1797449000);
  Record("192.168.66.2", "failed", 1797449000);
  Record("192.168.66.7:2309", "flashed", 1797449000);
  struct TCase {
    std::vector<std::string> Arguments;
    std::vector<std::string> Shown;
    std::vector<std::string> NotShown;
  };
  // In the last row the address matches but port 1309 is not 2309, so no device is shown. That is
  // still a success with exit code 0.
  const TCase cases[] = {
      {{"history", "-t", "192.168.66.2"}, {"192.168.66.2"}, {"192.168.66.1", "192.168.66.7"}},
      // Without a port, the device at that address on whichever port.
      {{"history", "-t", "192.168.66.7", "192.168.66.1"},
       {"192.168.66.7:2309", "192.168.66.1"},
       {"192.168.66.2"}},
      {{"history", "-t", "192.168.66.7:1309"}, {}, {"192.168.66.7"}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.Arguments));
    const auto run = RunTool(row.Arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    for (const std::string& device : row.Shown) {
      EXPECT_NE(run.Output.find(device), std::string::npos) << run.Output;
    }
    for (const std::string& device : row.NotShown) {
      EXPECT_EQ(run.Output.find(device), std::string::npos) << run.Output;
    }
  }
}

TEST_F(HistoryCommandTest, JsonListsTheDevicesAlsoWhenThereAreNone) {
  // SetUp has removed the folder, so this run finds no history file at all: an empty list, not an
  // error.
  const auto empty = RunTool({"history", "--json"});
  EXPECT_EQ(empty.ExitCode, 0) << empty.Errors;
  EXPECT_EQ(empty.Output, "{\"devices\":[]}\n");

  Record("192.168.66.1", "flashed", 1797449857);
  const auto run = RunTool({"--json", "history"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_TRUE(IsJson(run.Output)) << run.Output;
  EXPECT_NE(run.Output.find("\"time\":\"2026-12-16T19:37:37Z\""), std::string::npos) << run.Output;
  // JSON carries the whole hash of 64 characters, unlike the table.
  EXPECT_NE(run.Output.find("\"sha256\":\"" + std::string(64, 'a') + "\""), std::string::npos);
}

TEST_F(HistoryCommandTest, ALineThatIsNoRecordIsLeftOutAndSaidSo) {
  Record("192.168.66.1", "flashed", 1797449857);
  // The stream is a temporary that is closed at the end of this statement, so the line is in the
  // file before the tool starts. Record goes first because it leaves a file to append to.
  std::ofstream(File(), std::ios::app) << "garbage\n";
  const auto run = RunTool({"history"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_NE(run.Output.find("192.168.66.1"), std::string::npos) << run.Output;
  EXPECT_NE(run.Errors.find("1 line(s) of "), std::string::npos) << run.Errors;
}

// A flash whose end never came left the device erased in part: the newest
// word about it, whatever older success stands before, with the way back.
TEST_F(HistoryCommandTest, AFlashWithoutItsEndIsInterruptedAndNamedWithTheNextStep) {
  // The ids pair a start with its end. "bb" has both, so its flash counts as flashed; "aa" has a
  // start alone and is shown as interrupted, with the time of that start. The older success of the
  // same device has an id of its own and cannot close it.
  Record("192.168.66.1", "flashed", 1797449000);
  Record("192.168.66.1", "started", 1797449857, "00000000000000aa");
  Record("192.168.66.7:2309", "started", 1797449900, "00000000000000bb");
  Record("192.168.66.7:2309", "flashed", 1797449950, "00000000000000bb");
  const auto run = RunTool({"history"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Output,
            "DEVICE                KIND       OUTCOME      TIME (UTC)           IMAGE\n"
            "192.168.66.1          decoder    interrupted  2026-12-16 19:37:37  app.bin (20484 "
            "bytes, 3072 written, sha256 aaaaaaaaaaaa)\n"
            "192.168.66.7:2309     scoreboard flashed      2026-12-16 19:39:10  app.bin (20484 "
            "bytes, 20484 written, sha256 aaaaaaaaaaaa)\n");
  // The advice goes to the error output and the exit code stays 0, so a script that reads the
  // table is not disturbed.
  EXPECT_EQ(run.Errors,
            "zarvik-fw: 192.168.66.1: the flash of app.bin started at 2026-12-16 19:37:37 UTC did "
            "not end; the device may hold part of an image; flash it again with: zarvik-fw flash "
            "IMAGE --target 192.168.66.1\n");
}

// Nothing answered: no kind is known.
TEST_F(HistoryCommandTest, ADeviceThatNeverAnsweredHasNoKind) {
  // The "-" makes Record write an empty kind; the table shows it as a dash and JSON as null.
  Record("192.168.66.9", "failed", 1797449857, zarvik::update::NewFlashId(), "-");
  const auto table = RunTool({"history"});
  EXPECT_NE(table.Output.find("192.168.66.9          -          failed"), std::string::npos)
      << table.Output;
  const auto json = RunTool({"history", "--json"});
  EXPECT_NE(json.Output.find("\"kind\":null"), std::string::npos) << json.Output;
}

TEST_F(HistoryCommandTest, WithoutAHomeFolderItSaysWhereItLooked) {
  // The tool inherits this process's environment, so the variables have to be taken away here and
  // put back afterwards. Without the restored ZARVIK_FLASH_HISTORY, SetUp would fail for the tests
  // that follow.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* name : {"ZARVIK_FLASH_HISTORY", "XDG_STATE_HOME", "HOME"}) {
    const char* value = std::getenv(name);
    // The value is copied into a string before unsetenv, because the pointer from getenv need not
    // stay valid after a change of the environment.
    saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    unsetenv(name);
  }
  const auto run = RunTool({"history"});
  // Restored before the checks below. A variable that was unset at the start stays unset, rather
  // than becoming an empty one.
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name, value->c_str(), 1);
    }
  }
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Errors,
            "zarvik-fw: no flash history to read: ZARVIK_FLASH_HISTORY is unset, and neither "
            "XDG_STATE_HOME nor HOME is an absolute path\n");
}

TEST_F(HistoryCommandTest, AHistoryThatCannotBeReadHasItsOwnStatus) {
  // Makes a directory where the file should be. Reading it fails for root as well, which taking
  // away the read permission would not achieve.
  std::filesystem::create_directories(File());
  const auto run = RunTool({"history"});
  EXPECT_EQ(run.ExitCode, 9) << run.Errors;
  EXPECT_NE(run.Errors.find("the flash history cannot be read"), std::string::npos) << run.Errors;
}

}  // namespace
