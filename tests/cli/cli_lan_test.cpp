// zarvik-fw end to end on the private test network against simulated devices:
// the tool runs as its own process in the host namespace, as a technician or a
// script would run it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_run.h"
#include "zarvik/testing/processes.h"
#include "zarvik/testing/sealed_image.h"
#include "zarvik/testing/temporary_directory.h"
#include "zarvik/testing/test_lan.h"

namespace {

using zarvik::cli::testing::IsJson;
using zarvik::cli::testing::ReadFile;
using zarvik::cli::testing::RunTool;
using zarvik::cli::testing::RunToolOnTerminal;
using zarvik::cli::testing::TToolProcess;
using zarvik::cli::testing::TToolRun;
using zarvik::testing::SealedImage;
using zarvik::testing::WriteFile;

// Small images keep the runs short; the odd size ends in a short block.
constexpr std::size_t kImageSize = 6 * 1024 + 300;

// The summary table's line of `device` on standard output, empty when missing.
std::string SummaryLine(const std::string& output, const std::string& device) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(device + " ")) {
      return line;
    }
  }
  return {};
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class CliLanTest : public zarvik::testing::TTestLan {
 protected:
  void SetUp() override {
    TTestLan::SetUp();
    if (IsSkipped()) {
      return;
    }
    std::filesystem::create_directory(FDirectory / "stored");
  }

  // `devices` as the simulator's --device values; further addresses than the
  // first are added to the device side in order.
  // Unprompted reports come every `stateInterval` ms.
  void StartDevices(const std::vector<std::string>& devices,
                    const std::vector<std::string>& options = {},
                    const std::string& stateInterval = "300") {
    std::vector<std::string> argv{ZARVIK_DEVSIM,
                                  "--host",
                                  zarvik::testing::kTestLanHostAddress,
                                  "--image-dir",
                                  (FDirectory / "stored").string(),
                                  "--state-interval-ms",
                                  stateInterval,
                                  "--log",
                                  DevicesLog().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& device : devices) {
      argv.push_back("--device");
      argv.push_back(device);
    }
    FSimulator = SpawnInDevices(argv);
    // Until the devices listen, what the tool sends would be lost.
    ASSERT_TRUE(zarvik::testing::AwaitInFile(DevicesLog(), R"("event":"ready")", FSimulator));
  }

  // The simulator's record of what the devices did, one JSON object a line.
  std::filesystem::path DevicesLog() const { return FDirectory / "devices.log"; }

  std::string Image(std::size_t size = kImageSize, unsigned seed = 1) {
    const std::filesystem::path path = FDirectory / ("image" + std::to_string(seed) + ".bin");
    WriteFile(path, SealedImage(size, seed));
    return path.string();
  }

  // What the simulated device kept at its restart.
  std::string Stored(const std::string& address) const {
    return ReadFile(FDirectory / "stored" / (address + ".bin"));
  }

  // Returns once the simulator has handled everything sent to `addresses` on
  // port 1309 so far.
  void AwaitSentHandled(const std::vector<std::string>& addresses) {
    ASSERT_TRUE(TTestLan::AwaitSentHandled(FSimulator, DevicesLog().string(), addresses));
  }

  zarvik::testing::TTemporaryDirectory FTemporary;
  const std::filesystem::path& FDirectory = FTemporary.Path();
  pid_t FSimulator = -1;
};

TEST_F(CliLanTest, ScanTellsEveryKindAndState) {
  const std::string decoder = DeviceAddress();
  const std::string scoreboard = AddDeviceAddress();
  const std::string console = AddDeviceAddress();
  const std::string repeater = AddDeviceAddress();
  const std::string booting = AddDeviceAddress();
  StartDevices({"decoder@" + decoder, "scoreboard@" + scoreboard + ",name=Finish",
                "console@" + console, "repeater@" + repeater,
                "decoder@" + booting + ",state=0x8003"});

  const TToolRun json = RunTool({"scan", "--seconds", "2", "--json"});
  ASSERT_EQ(json.ExitCode, 0) << json.Errors;
  EXPECT_TRUE(IsJson(json.Output)) << json.Output;
  EXPECT_TRUE(json.Errors.empty()) << "scoreboard texts stay off standard error: " << json.Errors;
  struct TExpected {
    std::string Address;
    const char* Object;
  };
  const TExpected rows[] = {
      {decoder, R"("kind":"decoder","state":"working","update_mode":null,"name":null})"},
      // The name it answers with, as flash --all scoreboards lists it.
      {scoreboard, R"("kind":"scoreboard","state":"working","update_mode":null,"name":"Finish"})"},
      {console, R"("kind":"console","state":"console","update_mode":null,"name":null})"},
      {repeater, R"("kind":"repeater","state":"repeater","update_mode":null,"name":null})"},
      {booting, R"("kind":"decoder","state":"update mode","update_mode":3,"name":null})"},
  };
  for (const TExpected& row : rows) {
    const std::string object = "{\"address\":\"" + row.Address + "\"," + row.Object;
    EXPECT_NE(json.Output.find(object), std::string::npos) << object << "\n" << json.Output;
  }

  const TToolRun table = RunTool({"scan", "--seconds", "2"});
  ASSERT_EQ(table.ExitCode, 0);
  EXPECT_NE(table.Output.find(scoreboard + "     scoreboard  working         Finish\n"),
            std::string::npos)
      << table.Output;
  EXPECT_NE(table.Output.find(booting + "     decoder     update mode 3"), std::string::npos)
      << table.Output;
}

// The window's list stops at eight; a track can have more devices than that.
TEST_F(CliLanTest, ScanListsMoreThanEightDevices) {
  std::vector<std::string> devices;
  // Nine: the tenth address of the test network is the host's own.
  for (int index = 0; index < 9; ++index) {
    devices.push_back("decoder@" + (index == 0 ? DeviceAddress() : AddDeviceAddress()));
  }
  StartDevices(devices);
  const TToolRun run = RunTool({"scan", "--seconds", "2"});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  for (const std::string& device : devices) {
    const std::string address = device.substr(device.find('@') + 1);
    EXPECT_NE(run.Output.find("\n" + address + " "), std::string::npos) << address;
  }
}

TEST_F(CliLanTest, ScanOfAnEmptyNetworkSaysSo) {
  const TToolRun run = RunTool({"scan", "--seconds", "1"});
  EXPECT_EQ(run.ExitCode, 4);
  EXPECT_NE(run.Errors.find("no device"), std::string::npos) << run.Errors;
}

TEST_F(CliLanTest, FlashTakesADecoderToTheNewImageAndBack) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  const std::string image = Image();

  const TToolRun run = RunTool({"flash", image, "--target", decoder});
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  // Progress on standard error, the result on standard output.
  EXPECT_NE(run.Errors.find(decoder + ": entering update mode"), std::string::npos) << run.Errors;
  EXPECT_NE(run.Errors.find("100% (" + std::to_string(kImageSize)), std::string::npos)
      << run.Errors;
  EXPECT_NE(run.Errors.find(decoder + ": flashed " + std::to_string(kImageSize) +
                            " bytes, working mode again"),
            std::string::npos)
      << run.Errors;
  const std::string summary = SummaryLine(run.Output, decoder);
  EXPECT_NE(summary.find("decoder    flashed"), std::string::npos) << run.Output;
  EXPECT_NE(summary.find(" " + std::to_string(kImageSize) + " "), std::string::npos) << summary;
  EXPECT_EQ(Stored(decoder), ReadFile(image));
}

// Lost requests are asked for again and lost blocks resent, the restart
// included; duplicated answers must not accept a block the device has not seen.
TEST_F(CliLanTest, LossyLinkStillDeliversTheExactImage) {
  const std::string decoder = DeviceAddress();
  // Every answer twice: a copy handled after the next block went out would
  // accept that block, which the device may never have received.
  StartDevices({"decoder@" + decoder + ",drop-in=25,drop-out=10,dup=100"}, {"--seed", "7"});
  const std::string image = Image(5 * 1024 + 8, 6);

  const TToolRun run = RunTool({"flash", image, "--target", decoder, "--timeout", "30"});
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Stored(decoder), ReadFile(image));
}

TEST_F(CliLanTest, ParallelOneFlashesOneAfterTheOther) {
  const std::string first = DeviceAddress();
  const std::string second = AddDeviceAddress();
  StartDevices({"decoder@" + first, "decoder@" + second});
  const std::string image = Image(4096, 2);

  const TToolRun run =
      RunTool({"flash", image, "--target", first, "--target", second, "--parallel", "1"});
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  for (const std::string& device : {first, second}) {
    EXPECT_NE(run.Errors.find(device + ": flashed 4096 bytes, working mode again"),
              std::string::npos)
        << run.Errors;
    EXPECT_EQ(Stored(device), ReadFile(image)) << device;
  }
  EXPECT_LT(run.Errors.find(first + ": flashed"),
            run.Errors.find(second + ": entering update mode"))
      << "one device after the other";
}

// A device waits for a free place: the third of three starts only when one
// of the first two is done.
TEST_F(CliLanTest, ParallelBoundsHowManyAreFedAtOnce) {
  const std::vector<std::string> addresses{DeviceAddress(), AddDeviceAddress(), AddDeviceAddress()};
  StartDevices({"decoder@" + addresses[0], "decoder@" + addresses[1], "decoder@" + addresses[2]});
  const std::string image = Image(8 * 1024, 7);
  std::vector<std::string> arguments{"flash", image, "--parallel", "2"};
  for (const std::string& address : addresses) {
    arguments.insert(arguments.end(), {"--target", address});
  }
  const TToolRun run = RunTool(arguments);
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  for (const std::string& address : addresses) {
    EXPECT_EQ(Stored(address), ReadFile(image)) << address;
  }
  EXPECT_LT(run.Errors.find(addresses[1] + ": entering update mode"), run.Errors.find(": flashed"))
      << run.Errors;
  EXPECT_GT(run.Errors.find(addresses[2] + ": entering update mode"), run.Errors.find(": flashed"))
      << run.Errors;
}

// Eight at once: each device's refusal, silence or loss is its own; the others
// hold the exact image and are back in working mode.
TEST_F(CliLanTest, EightDecodersAreFlashedTogether) {
  struct TRow {
    std::string Fault;
    const char* Outcome;
    const char* Reason;
  };
  // The device that falls silent in the middle is not the first address,
  // which also hears the probes sent to the default destination.
  const TRow rows[] = {
      {"", "flashed", ""},
      {",refuse-block=3", "failed", "the device refused the block at offset 3072"},
      {"", "flashed", ""},
      {",silent-after=20", "failed", "link time-out at offset"},
      // 5 % lost each way, every answer twice.
      {",drop-in=5,drop-out=5,dup=100", "flashed", ""},
      {",silent-after=0", "failed", "no answer"},
      {"", "flashed", ""},
      {"", "flashed", ""},
  };
  std::vector<std::string> addresses;
  std::vector<std::string> devices;
  std::vector<std::string> arguments{"flash", Image(40 * 1024, 8)};
  for (const TRow& row : rows) {
    addresses.push_back(addresses.empty() ? DeviceAddress() : AddDeviceAddress());
    devices.push_back("decoder@" + addresses.back() + row.Fault);
    arguments.insert(arguments.end(), {"--target", addresses.back()});
  }
  StartDevices(devices, {"--seed", "3"});

  const TToolRun run = RunTool(arguments);
  EXPECT_EQ(run.ExitCode, 5) << "the first failing target's status\n" << run.Output << run.Errors;
  std::size_t firstFlashed = run.Errors.find(": flashed ");
  for (std::size_t index = 0; index < std::size(rows); ++index) {
    const TRow& row = rows[index];
    const std::string& address = addresses[index];
    SCOPED_TRACE(address + row.Fault);
    const std::string summary = SummaryLine(run.Output, address);
    EXPECT_NE(summary.find(std::string("decoder    ") + row.Outcome), std::string::npos)
        << run.Output;
    EXPECT_NE(summary.find(row.Reason), std::string::npos) << summary;
    if (std::string(row.Outcome) == "flashed") {
      EXPECT_EQ(Stored(address), ReadFile(arguments[1]));
    } else {
      EXPECT_TRUE(Stored(address).empty()) << "a failed device is never restarted";
      EXPECT_EQ(Occurrences(run.Errors, row.Reason), 1u) << run.Errors;
    }
    if (row.Fault.empty()) {
      EXPECT_LT(run.Errors.find(address + ": writing"), firstFlashed)
          << "fed together, not one after another\n"
          << run.Errors;
    }
  }
}

TEST_F(CliLanTest, NamedScoreboardIsFlashedOnItsPort) {
  const std::string scoreboard = AddDeviceAddress();
  StartDevices({"scoreboard@" + scoreboard + ",name=Finish"});
  const std::string image = Image(3 * 1024, 3);

  const TToolRun run = RunTool({"flash", image, "--target", scoreboard, "--scoreboard", "Finish"});
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Stored(scoreboard), ReadFile(image));
}

// Each failure has its own exit status and is told once on standard error, and
// a failed device is never restarted. A console chatters beside them all: only
// the target's own update-mode reports keep its transfer alive.
TEST_F(CliLanTest, FailuresGiveTheirExitCodes) {
  using TNextStep = std::string (*)(const std::string& image, const std::string& address);
  const TNextStep flashAgain = [](const std::string& image, const std::string& address) {
    return "; the device is left in update mode and may hold part of the image; flash it again "
           "with: zarvik-fw flash " +
           image + " --target " + address;
  };
  const TNextStep nothingHeard = [](const std::string&, const std::string& address) {
    return "; nothing was heard from this address; check the address, and that an adapter of "
           "this computer is on the device's subnet, with: zarvik-fw scan (should it be there "
           "after all, it may be in update mode: zarvik-fw reset --target " +
           address + ")";
  };
  struct TCase {
    std::string Fault;
    std::vector<std::string> Options;
    int ExitCode;
    const char* Error;
    // The next step the failure line names; none when null.
    TNextStep NextStep;
  };
  // Every probe burst of every run reaches each device, so the device that
  // falls silent in the middle of the image comes first: it has heard only a
  // few probes, the update-mode request and the erase before its blocks.
  const TCase cases[] = {
      {",silent-after=20", {}, 6, "link time-out", flashAgain},
      {",refuse-block=2", {}, 5, "refused the block at offset 2048", flashAgain},
      // It may have heard the request: nothing says it did not.
      {",silent-after=0", {}, 4, "no answer", nothingHeard},
      // It kept reporting working mode: the request did not take.
      {"", {"--console-token", "zz0000"}, 4, "did not enter update mode", nullptr},
      // Reports on and on, but never answers the block: --timeout bounds it.
      {",ignore-block=2",
       {},
       6,
       "the block at offset 2048 was not accepted within 3 s",
       flashAgain},
      // Restarts unasked, with part of the image.
      {",restart-at-block=3", {}, 6, "the device left update mode at offset 3072", flashAgain},
  };
  std::vector<std::string> devices{"console@" + AddDeviceAddress()};
  std::vector<std::string> addresses;
  for (const TCase& row : cases) {
    addresses.push_back(AddDeviceAddress());
    devices.push_back("decoder@" + addresses.back() + row.Fault);
  }
  StartDevices(devices);
  const std::string image = Image(40 * 1024, 4);
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const TCase& row = cases[index];
    SCOPED_TRACE(row.Error);
    std::vector<std::string> arguments{"flash",          image,       "--target",
                                       addresses[index], "--timeout", "3"};
    arguments.insert(arguments.end(), row.Options.begin(), row.Options.end());
    const TToolRun run = RunTool(arguments);
    EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Output << run.Errors;
    EXPECT_EQ(Occurrences(run.Errors, row.Error), 1u) << run.Errors;
    EXPECT_NE(SummaryLine(run.Output, addresses[index]).find(row.Error), std::string::npos)
        << run.Output;
    EXPECT_TRUE(Stored(addresses[index]).empty()) << "a failed device is never restarted";
    // The way back stands in the failure line, once, with the image's file.
    if (row.NextStep != nullptr) {
      EXPECT_EQ(Occurrences(run.Errors, row.NextStep(image, addresses[index])), 1u) << run.Errors;
    } else {
      EXPECT_EQ(run.Errors.find("zarvik-fw "), std::string::npos) << run.Errors;
    }
  }
}

// A decoder flash sent to another kind of device fails as soon as the device
// is heard, saying what it is and what to run; with -q only that failure and
// the summary are written.
TEST_F(CliLanTest, OtherKindsAreToldWhatTheyAreAtOnce) {
  const std::string scoreboard = AddDeviceAddress();
  const std::string repeater = AddDeviceAddress();
  const std::string console = AddDeviceAddress();
  StartDevices({"scoreboard@" + scoreboard, "repeater@" + repeater, "console@" + console});
  const std::string image = Image(3 * 1024, 6);

  const TToolRun run = RunTool({"flash", image, "-q", "-t", scoreboard, repeater, console});
  EXPECT_EQ(run.ExitCode, 4) << run.Output << run.Errors;
  struct TCase {
    std::string Address;
    std::string Kind;  // in the summary: what answered
    std::string Error;
  };
  const TCase cases[] = {
      {scoreboard, "scoreboard",
       ": answers as a scoreboard, not a decoder; flash it with --scoreboard -t " + scoreboard},
      {repeater, "repeater",
       ": answers as a repeater, not a decoder; only decoders and scoreboards"},
      {console, "console", ": answers as a console, not a decoder; only decoders and scoreboards"},
  };
  for (const auto& [address, kind, error] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(Occurrences(run.Errors, "zarvik-fw: " + address + error), 1u) << run.Errors;
    const std::string row = SummaryLine(run.Output, address);
    EXPECT_NE(row.find(" " + kind + " "), std::string::npos) << run.Output;
    EXPECT_NE(row.find("failed"), std::string::npos) << run.Output;
  }
  EXPECT_EQ(run.Errors.find("entering update mode"), std::string::npos) << run.Errors;
  EXPECT_EQ(Occurrences(run.Errors, "\n"), std::size(cases)) << run.Errors;

  // The history keeps each as the kind it answered as.
  const TToolRun history = RunTool({"history"});
  for (const auto& [address, kind, error] : cases) {
    const std::string row = SummaryLine(history.Output, address);
    EXPECT_NE(row.find(" " + kind + " "), std::string::npos) << history.Output;
    EXPECT_NE(row.find(" failed "), std::string::npos) << history.Output;
  }
}

// Ctrl+C in the middle of a parallel run: no device gets another block or a
// restart, and each one left in update mode is named with the command that
// restarts it.
TEST_F(CliLanTest, CtrlCStopsEveryDeviceAtOnce) {
  const std::vector<std::string> addresses{DeviceAddress(), AddDeviceAddress(), AddDeviceAddress()};
  std::vector<std::string> devices;
  std::vector<std::string> arguments{"flash", Image(200 * 1024, 5)};
  for (const std::string& address : addresses) {
    devices.push_back("decoder@" + address);
    arguments.insert(arguments.end(), {"--target", address});
  }
  const std::filesystem::path log = DevicesLog();
  StartDevices(devices);
  TToolProcess flash(arguments, FDirectory);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto allWriting = [&] {
    const std::string errors = flash.ErrorsSoFar();
    return std::all_of(addresses.begin(), addresses.end(), [&](const std::string& address) {
      return errors.find(address + ":  10% (") != std::string::npos;
    });
  };
  while (!allWriting() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(allWriting()) << "not every device was written within 60 s: " << flash.ErrorsSoFar();
  // Held still until the devices have handled all it sent, so that what comes
  // after the interrupt is told apart from what came before, however long this
  // thread waits between the two.
  ASSERT_EQ(kill(flash.Pid(), SIGSTOP), 0);
  siginfo_t stopped{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(flash.Pid()), &stopped, WSTOPPED | WEXITED | WNOWAIT),
            0);
  ASSERT_EQ(stopped.si_code, CLD_STOPPED) << "the flash ended before the interrupt";
  AwaitSentHandled(addresses);
  const std::size_t logBeforeInterrupt = ReadFile(log).size();
  kill(flash.Pid(), SIGINT);
  kill(flash.Pid(), SIGCONT);
  const TToolRun run = flash.Finish();
  EXPECT_EQ(run.ExitCode, 130) << run.Output << run.Errors;
  AwaitSentHandled(addresses);
  const std::string after = ReadFile(log).substr(logBeforeInterrupt);
  EXPECT_EQ(ReadFile(log).find(R"("command":"CMD_RESET")"), std::string::npos)
      << "no restart after an interrupted transfer";
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    // One that was on its way out when the tool was held may still go; a run
    // that went on would send dozens.
    const std::string received = R"("event":"recv","device":")" + address + '"';
    std::size_t blocks = 0;
    std::istringstream lines(after);
    for (std::string line; std::getline(lines, line);) {
      blocks += line.find(received) != std::string::npos &&
                line.find(R"("type":"block")") != std::string::npos;
    }
    EXPECT_LE(blocks, 2u) << after;
    EXPECT_NE(SummaryLine(run.Output, address).find("interrupted"), std::string::npos)
        << run.Output;
    EXPECT_EQ(Occurrences(run.Errors, address +
                                          ": the device is left in update mode and may hold "
                                          "part of the image; flash it again with: zarvik-fw "
                                          "flash " +
                                          arguments[1] + " --target " + address),
              1u)
        << run.Errors;
    EXPECT_TRUE(Stored(address).empty());
  }
}

// A scan picks the devices: every decoder, nothing else. A script must say
// --yes; the JSON stream is one object a line, the summary last.
TEST_F(CliLanTest, AllDecodersFlashesEveryDecoderAndNoOtherKind) {
  const std::vector<std::string> decoders{DeviceAddress(), AddDeviceAddress(), AddDeviceAddress()};
  const std::string scoreboard = AddDeviceAddress();
  StartDevices({"decoder@" + decoders[0], "decoder@" + decoders[1], "decoder@" + decoders[2],
                "scoreboard@" + scoreboard, "console@" + AddDeviceAddress(),
                "repeater@" + AddDeviceAddress()});
  const std::string image = Image(3 * 1024 + 4, 9);

  const TToolRun unconfirmed = RunTool({"flash", image, "--all", "decoders"});
  EXPECT_EQ(unconfirmed.ExitCode, 2);
  EXPECT_NE(unconfirmed.Errors.find("--all without a terminal needs --yes"), std::string::npos)
      << unconfirmed.Errors;

  const TToolRun run = RunTool({"flash", image, "--all", "decoders", "--yes", "--json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_NE(run.Errors.find("found 3 decoders"), std::string::npos) << run.Errors;
  std::istringstream lines(run.Output);
  std::string last;
  for (std::string line; std::getline(lines, line); last = line) {
    EXPECT_TRUE(IsJson(line)) << line;
  }
  EXPECT_TRUE(last.starts_with(R"({"event":"summary","exit_status":0,"devices":[)")) << last;
  for (const std::string& decoder : decoders) {
    EXPECT_NE(last.find(R"({"device":")" + decoder + R"(","kind":"decoder","outcome":"flashed")"),
              std::string::npos)
        << last;
    EXPECT_EQ(Stored(decoder), ReadFile(image)) << decoder;
  }
  EXPECT_EQ(Occurrences(last, R"("device":)"), 3u) << last;
  EXPECT_TRUE(Stored(scoreboard).empty());
}

// The unnamed boot text reaches every scoreboard; the ones that were no target
// are restarted at the end and listed.
TEST_F(CliLanTest, UnnamedScoreboardFlashRestartsTheOtherScoreboards) {
  const std::string target = AddDeviceAddress();
  const std::string other = AddDeviceAddress();
  StartDevices({"scoreboard@" + target, "scoreboard@" + other + ",name=Finish"});
  const std::string image = Image(3 * 1024, 3);

  const TToolRun run = RunTool({"flash", image, "--target", target, "--scoreboard"});
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Stored(target), ReadFile(image));
  EXPECT_TRUE(Stored(other).empty()) << "kept its firmware";
  EXPECT_NE(run.Errors.find(other + ":2309: a scoreboard outside the targets entered update mode"),
            std::string::npos)
      << run.Errors;
  EXPECT_NE(SummaryLine(run.Output, other + ":2309").find("scoreboard restarted"),
            std::string::npos)
      << run.Output;

  const TToolRun scan = RunTool({"scan", "--seconds", "2", "--json"});
  EXPECT_NE(
      scan.Output.find(R"({"address":")" + other + R"(","kind":"scoreboard","state":"working")"),
      std::string::npos)
      << scan.Output;
}

// Every line stands alone as JSON, so a script can read the stream as it comes.
TEST_F(CliLanTest, MonitorStreamsReportsUntilCtrlC) {
  const std::string decoder = DeviceAddress();
  const std::string console = AddDeviceAddress();
  StartDevices({"decoder@" + decoder, "console@" + console});
  TToolProcess monitor({"monitor", "--json"}, FDirectory);
  const std::string decoderLine = R"({"event":"state","address":")" + decoder +
                                  R"(","kind":"decoder","state":"working","state_word":1,)";
  // A console's report is its time request, in JSON as in the text.
  const std::string consoleLine =
      R"({"event":"time_request","address":")" + console + R"(","kind":"console","time":")";
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto heardBoth = [&] {
    const std::string output = monitor.OutputSoFar();
    return output.find(decoderLine) != std::string::npos &&
           output.find(consoleLine) != std::string::npos;
  };
  while (!heardBoth() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(monitor.Pid(), SIGINT);
  const TToolRun run = monitor.Finish();
  EXPECT_EQ(run.ExitCode, 0) << "Ctrl+C is how a monitor ends: " << run.Errors;
  EXPECT_NE(run.Output.find(decoderLine), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find(consoleLine), std::string::npos) << run.Output;
  std::istringstream lines(run.Output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(IsJson(line)) << line;
  }
}

// As text, each line begins with its time, and the columns line up whatever
// the address's length.
TEST_F(CliLanTest, MonitorLinesHaveTheirTimeAndAlignedColumns) {
  const std::string decoder = DeviceAddress();
  const std::string console = AddDeviceAddress();
  StartDevices({"decoder@" + decoder, "console@" + console});
  TToolProcess monitor({"monitor"}, FDirectory);
  const std::regex decoderLine(R"((^|\n)\d\d:\d\d:\d\d\.\d{3}  192\.168\.66\.1     decoder     )"
                               R"(working  \(0x0001\)\n)");
  const std::regex consoleLine(R"((^|\n)\d\d:\d\d:\d\d\.\d{3}  192\.168\.66\.2     console     )"
                               R"(time request\n)");
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto heardBoth = [&] {
    const std::string output = monitor.OutputSoFar();
    return std::regex_search(output, decoderLine) && std::regex_search(output, consoleLine);
  };
  while (!heardBoth() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(monitor.Pid(), SIGINT);
  const TToolRun run = monitor.Finish();
  EXPECT_TRUE(std::regex_search(run.Output, decoderLine)) << run.Output;
  EXPECT_TRUE(std::regex_search(run.Output, consoleLine)) << run.Output;
}

// Another decoder sends its numbers first, unasked: only the target's are shown.
TEST_F(CliLanTest, GpsCalibrationPrintsBothNumbersOfTheTarget) {
  const std::string decoder = DeviceAddress();
  const std::string other = AddDeviceAddress();
  StartDevices({"decoder@" + decoder, "decoder@" + other + ",gps=3:4,gps-unasked=50"},
               {"--gps-result", "125,-40", "--gps-delay-ms", "500"});
  const TToolRun run = RunTool({"gps-calib", "--target", decoder});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Output, "125 -40\n");
  EXPECT_NE(ReadFile(DevicesLog()).find(R"("event":"gps-unasked")"), std::string::npos)
      << "the other decoder spoke first";
}

// A service command heard from another kind of device, or from a scoreboard
// addressed off its own port, is refused with the words for it, and the
// device is sent nothing.
TEST_F(CliLanTest, ServiceCommandsSendNothingToAnotherKind) {
  const std::string console = DeviceAddress();
  const std::string scoreboard = AddDeviceAddress();
  StartDevices({"console@" + console, "scoreboard@" + scoreboard});
  struct TCase {
    std::vector<std::string> Arguments;
    std::string Error;
  };
  const TCase cases[] = {
      {{"reset", "-t", console},
       console +
           ": answers as a console; reset restarts decoders and scoreboards; nothing was sent"},
      {{"reset", "-t", scoreboard},
       scoreboard + ": answers as a scoreboard, which listens on port 2309; use --target " +
           scoreboard + ":2309"},
      {{"gps-calib", "-t", console},
       console + ": answers as a console; only decoders take a GPS calibration; nothing was sent"},
      {{"gps-calib", "-t", scoreboard + ":2309"},
       scoreboard +
           ":2309: answers as a scoreboard; only decoders take a GPS calibration; nothing was "
           "sent"},
  };
  for (const auto& [arguments, error] : cases) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    const TToolRun run = RunTool(arguments);
    EXPECT_EQ(run.ExitCode, 4) << run.Output << run.Errors;
    EXPECT_EQ(run.Errors, "zarvik-fw: " + error + "\n");
  }
  AwaitSentHandled({console});
  const std::string log = ReadFile(DevicesLog());
  EXPECT_EQ(log.find("\"restart\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"reset-ignored\""), std::string::npos) << log;
}

// Every answer comes after the resend interval: late answers to resent blocks
// pass for later blocks, and the refusal of the last one comes after every
// block seemed accepted. The device must not be restarted.
TEST_F(CliLanTest, SlowLinkNeverTurnsARefusedBlockIntoSuccess) {
  const std::string refusing = AddDeviceAddress();
  const std::string writing = AddDeviceAddress();
  StartDevices({"decoder@" + refusing + ",delay-ms=3500,refuse-block=5",
                "decoder@" + writing + ",delay-ms=3500"});
  const std::string image = Image(6 * 1024, 8);

  const TToolRun refused = RunTool({"flash", image, "--target", refusing, "--timeout", "30"});
  EXPECT_EQ(refused.ExitCode, 5) << refused.Output << refused.Errors;
  EXPECT_TRUE(Stored(refusing).empty()) << "a refused image is never restarted";

  const TToolRun written = RunTool({"flash", image, "--target", writing, "--timeout", "30"});
  ASSERT_EQ(written.ExitCode, 0) << written.Output << written.Errors;
  EXPECT_EQ(Stored(writing), ReadFile(image));
}

// A subnet's broadcast address would reach every device there: every command
// that takes a target refuses it before anything is sent.
TEST_F(CliLanTest, BroadcastTargetIsRefusedAndNothingIsSent) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  const std::string image = Image();
  const std::vector<std::vector<std::string>> commands{
      {"flash", image, "--target", "192.168.66.255"},
      {"flash", image, "--target", "192.168.66.255:2309", "--scoreboard", "Finish"},
      {"reset", "--target", "192.168.66.255"},
      {"gps-calib", "--target", "192.168.66.255"},
      {"flash", image, "--target", "224.0.0.1"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front() + " " + command[command.size() - 1]);
    const TToolRun run = RunTool(command);
    EXPECT_EQ(run.ExitCode, 2) << run.Output << run.Errors;
    EXPECT_NE(run.Errors.find("is a broadcast, multicast or unspecified address"),
              std::string::npos)
        << run.Errors;
  }
  AwaitSentHandled({decoder, zarvik::testing::kTestLanBroadcastAddress});
  const std::string log = ReadFile(DevicesLog());
  EXPECT_EQ(log.find("\"erased\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"boot-armed\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"restart\""), std::string::npos) << log;
}

}  // namespace

namespace {

std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// reset waits for the device in working mode; every line names the address
// really used, whatever form of it was typed.
TEST_F(CliLanTest, ResetWaitsUntilTheDeviceWorksAgain) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  struct TCase {
    std::vector<std::string> Arguments;
    int ExitCode;
    std::string Output;
    // The whole of standard error after a success, a part of it after a failure.
    std::string Error;
  };
  const std::string waiting = decoder + ": restart sent, waiting for the device in working mode\n";
  const TCase cases[] = {
      {{"reset", "-t", decoder + ":1309"},
       0,
       decoder + ": restarted, working mode again\n",
       waiting},
      {{"-t", decoder, "reset", "-q"}, 0, decoder + ": restarted, working mode again\n", ""},
      {{"reset", "--target", decoder, "--no-wait"}, 0, decoder + ": restart sent\n", ""},
      // Nobody there: the restart went out, but nothing proves it was heard.
      {{"reset", "-t", "192.168.66.77", "--timeout", "2"},
       4,
       "",
       "192.168.66.77: restart sent, but the device was not heard in working mode within 2 s"},
      // A port the decoder does not listen on: it goes on reporting as before.
      {{"reset", "-t", decoder + ":1400", "--timeout", "3"},
       4,
       "",
       decoder + ":1400: restart sent, but the device went on reporting without the pause of a "
                 "restart: it did not restart"},
      // No route: the send itself fails.
      {{"reset", "-t", "10.0.0.7", "--no-wait"}, 8, "", "10.0.0.7: the restart could not be sent"},
      {{"gps-calib", "-t", "10.0.0.7"},
       8,
       "",
       "10.0.0.7: the calibration request could not be sent"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.Arguments));
    const TToolRun run = RunTool(row.Arguments);
    EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Errors;
    EXPECT_EQ(run.Output, row.Output);
    if (row.ExitCode == 0) {
      EXPECT_EQ(run.Errors, row.Error);
    } else {
      EXPECT_NE(run.Errors.find("zarvik-fw: " + row.Error), std::string::npos) << run.Errors;
      EXPECT_EQ(run.Errors.find(row.Error), run.Errors.rfind(row.Error)) << "said once";
    }
  }
  // No route for a flash either: it fails at its first send, not after its time-out.
  const TToolRun flash = RunTool({"flash", Image(), "-t", "10.0.0.7"});
  EXPECT_EQ(flash.ExitCode, 8) << flash.Errors;
  EXPECT_NE(flash.Errors.find("zarvik-fw: 10.0.0.7: could not be sent: "), std::string::npos)
      << flash.Errors;
}

// One JSON document a subcommand, wherever --json stands.
TEST_F(CliLanTest, JsonOfEverySubcommandParses) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder}, {"--gps-result", "125,-40", "--gps-delay-ms", "100"});
  const std::vector<std::vector<std::string>> runs = {
      {"--json", "scan", "--seconds", "2"},   {"scan", "--seconds", "2", "--json"},
      {"reset", "-t", decoder, "--json"},     {"--json", "reset", "-t", decoder, "--no-wait"},
      {"gps-calib", "--json", "-t", decoder},
  };
  for (const auto& arguments : runs) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const TToolRun run = RunTool(arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_TRUE(IsJson(run.Output)) << run.Output;
    EXPECT_NE(run.Output.find("\"" + decoder + "\""), std::string::npos) << run.Output;
  }
}

// Another copy of the tool (or the window) holds a port: the run ends at once
// with its own status, naming the port, in English.
TEST_F(CliLanTest, PortTakenEndsTheRunAtOnce) {
  for (const std::uint16_t port : {std::uint16_t{1309}, std::uint16_t{4309}}) {
    SCOPED_TRACE(port);
    const zarvik::net::SocketHandle holder = OpenHostSocket("0.0.0.0", port);
    ASSERT_NE(holder, zarvik::net::kInvalidSocket);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"scan", "--seconds", "30"},
          std::vector<std::string>{"reset", "-t", DeviceAddress()}}) {
      const TToolRun run = RunTool(arguments);
      EXPECT_EQ(run.ExitCode, 7) << run.Errors;
      EXPECT_NE(run.Errors.find("cannot listen on UDP port " + std::to_string(port)),
                std::string::npos)
          << run.Errors;
      EXPECT_EQ(LineCount(run.Errors), 1u) << run.Errors;
      EXPECT_TRUE(run.Output.empty()) << run.Output;
    }
    zarvik::net::Close(holder);
  }
}

// What was probed, and below it the usual causes to check.
TEST_F(CliLanTest, EmptyScanNamesTheNetworksProbedAndWhatToCheck) {
  const TToolRun run = RunTool({"scan", "--seconds", "1"});
  EXPECT_EQ(run.ExitCode, 4);
  EXPECT_EQ(run.Errors,
            "zarvik-fw: no device answered within 1 s; probed 192.168.66.1, lan0 " +
                std::string(zarvik::testing::kTestLanHostAddress) +
                "/24\n"
                "check:\n"
                "  the devices' power, and the cable or radio link to them\n"
                "  that an adapter of this computer is on the devices' subnet (192.168.66.0/24 "
                "for the factory address 192.168.66.1), or name the one to use with "
                "--interface\n");
}

// A device's text must not drive the terminal: no clearing the screen, no
// new window title; its Cyrillic letters still read as such.
TEST_F(CliLanTest, MonitorEscapesDeviceText) {
  const std::string scoreboard = AddDeviceAddress();
  StartDevices({"scoreboard@" + scoreboard + ",name=\x1b[2J\x1b]0;owned\x07Финиш"});
  const std::string shown = "SCOREBOARD:\\x1B[2J\\x1B]0;owned\\x07Финиш";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> arguments{"monitor"};
    if (json) {
      arguments.push_back("--json");
    }
    TToolProcess monitor(arguments, FDirectory);
    const std::string expected =
        json ? R"("text":"SCOREBOARD:\u001B[2J\u001B]0;owned\u0007Финиш")" : shown;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (monitor.OutputSoFar().find(expected) == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(monitor.Pid(), SIGINT);
    const TToolRun run = monitor.Finish();
    EXPECT_NE(run.Output.find(expected), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find('\x1b'), std::string::npos) << "no raw escape byte";
    EXPECT_EQ(run.Output.find('\x07'), std::string::npos) << "no raw bell";
  }
}

TEST_F(CliLanTest, VerboseTellsEachDatagramWithItsAddresses) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  const TToolRun run = RunTool({"-v", "scan", "--seconds", "2"});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_NE(run.Errors.find("sent to 192.168.66.255:1309 (7 bytes):"), std::string::npos)
      << run.Errors;
  EXPECT_NE(run.Errors.find("received from " + decoder + ":1309 ("), std::string::npos)
      << run.Errors;
  EXPECT_EQ(run.Output.find("sent to"), std::string::npos) << "the trace stays off the results";
}

// The simulator's clock (t_ms) of a log line, or -1.
long LogMilliseconds(const std::string& line) {
  const std::string key = "\"t_ms\":";
  const std::size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::atol(line.c_str() + at + key.size());
}

// Waits until the simulator's log has gone `milliseconds` past the moment
// `address` last entered update mode: by then its reports from before are in.
::testing::AssertionResult AwaitLogPastUpdateMode(const std::filesystem::path& log,
                                                  const std::string& address, long milliseconds,
                                                  pid_t simulator) {
  long entered = -1;
  long latest = -1;
  for (int polls = 0; polls < 6000; ++polls) {
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(R"("event":"mode")") != std::string::npos &&
          line.find(R"("device":")" + address + "\"") != std::string::npos &&
          line.find(R"("mode":"update")") != std::string::npos) {
        entered = LogMilliseconds(line);
      }
      latest = std::max(latest, LogMilliseconds(line));
    }
    if (entered >= 0 && latest >= entered + milliseconds) {
      return ::testing::AssertionSuccess();
    }
    if (zarvik::testing::HasEnded(simulator)) {
      return ::testing::AssertionFailure() << "the simulator ended";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ::testing::AssertionFailure()
         << "the log never went " << milliseconds << " ms past " << address << "'s update mode";
}

// The numbers that stand before `unit` in `text`, as written there.
std::vector<double> NumbersBefore(const std::string& text, const std::string& unit) {
  std::vector<double> numbers;
  for (std::size_t at = text.find(unit); at != std::string::npos; at = text.find(unit, at + 1)) {
    std::size_t start = at;
    while (start > 0 &&
           std::string_view("0123456789.").find(text[start - 1]) != std::string::npos) {
      --start;
    }
    if (start < at) {
      numbers.push_back(std::atof(text.substr(start, at - start).c_str()));
    }
  }
  return numbers;
}

// The pace is measured from the blocks the device acknowledged; each output
// shows it once the transfer has run a second, never as zero while blocks
// are acknowledged.
TEST_F(CliLanTest, EveryOutputShowsThePaceAndTheTimeLeft) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder + ",drop-out=5"});
  // About 3 s of blocks at the 50 ms pace.
  const std::string image = Image(64 * 1024, 7);
  const std::vector<std::string> flash = {"flash", image, "--target", decoder, "--timeout", "30"};

  const TToolRun terminal = RunToolOnTerminal(flash);
  ASSERT_EQ(terminal.ExitCode, 0) << terminal.Output;
  const std::vector<double> drawn = NumbersBefore(terminal.Output, " KiB/s  ");
  ASSERT_FALSE(drawn.empty()) << terminal.Output;
  EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](double rate) { return rate > 0; }))
      << terminal.Output;
  EXPECT_NE(terminal.Output.find(" KiB/s  0:0"), std::string::npos) << terminal.Output;

  std::vector<std::string> plainFlash = flash;
  plainFlash[1] = Image(64 * 1024, 8);
  const TToolRun plain = RunTool(plainFlash);
  ASSERT_EQ(plain.ExitCode, 0) << plain.Errors;
  const std::vector<double> lines = NumbersBefore(plain.Errors, " KiB/s, ");
  ASSERT_FALSE(lines.empty()) << plain.Errors;
  EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](double rate) { return rate > 0; }))
      << plain.Errors;

  std::vector<std::string> jsonFlash = flash;
  jsonFlash[1] = Image(64 * 1024, 9);
  jsonFlash.push_back("--json");
  const TToolRun json = RunTool(jsonFlash);
  ASSERT_EQ(json.ExitCode, 0) << json.Errors;
  EXPECT_EQ(json.Output.find(R"("bytes_per_second":0)"), std::string::npos) << json.Output;
  EXPECT_NE(json.Output.find(R"("percent":100,"bytes_per_second":)"), std::string::npos)
      << json.Output;
  EXPECT_EQ(json.Output.find(R"("percent":100,"bytes_per_second":null)"), std::string::npos)
      << json.Output;
}

// Answers carry no block number and reports no sequence number: on a slow or
// lossy link a late answer or an old report must never make a failed flash
// look done. When it says "flashed", the device holds the exact image. An old
// working-mode report during the transfer cannot be told from a reboot, so
// that flash fails, saying to flash again, and the next one succeeds.
TEST_F(CliLanTest, NoSuccessWithoutProof) {
  struct TCase {
    const char* Name;
    const char* Faults;
    std::size_t ImageSize;
    bool OldReports;
  };
  const TCase cases[] = {
      // Every answer later than the resend; the last block's first send lost.
      {"late answers, last block lost", ",delay-ms=3500,lose-first=2", 2100, false},
      {"late answers, last full block lost", ",delay-ms=3500,lose-first=1", 2048, false},
      {"late answers, one in eight lost", ",delay-ms=2800,drop-in=12,drop-out=12", 3 * 1024, false},
      // Old working-mode reports come after the update mode's, and the
      // first restart is lost on the way.
      {"old reports, lost restart", ",hold-working-ms=3500,lose-first-reset", 4100, true},
      {"old reports during the transfer", ",hold-working-ms=3500", 12 * 1024, true},
  };
  std::vector<std::string> devices;
  std::vector<std::string> addresses;
  for (const TCase& row : cases) {
    addresses.push_back(addresses.empty() ? DeviceAddress() : AddDeviceAddress());
    devices.push_back("decoder@" + addresses.back() + row.Faults);
  }
  StartDevices(devices);
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const TCase& row = cases[index];
    SCOPED_TRACE(row.Name);
    const std::string image = Image(row.ImageSize, 20 + static_cast<unsigned>(index));
    const std::vector<std::string> flash = {"flash",          image,       "--target",
                                            addresses[index], "--timeout", "60"};
    TToolRun run = RunTool(flash);
    if (row.OldReports && run.ExitCode != 0) {
      EXPECT_NE(run.Errors.find("left update mode"), std::string::npos) << run.Errors;
      EXPECT_NE(run.Errors.find("flash it again"), std::string::npos) << run.Errors;
      // As a technician would, once the old reports are in.
      ASSERT_TRUE(AwaitLogPastUpdateMode(DevicesLog(), addresses[index], 4000, FSimulator));
      run = RunTool(flash);
    }
    if (run.ExitCode == 0) {
      EXPECT_EQ(Stored(addresses[index]), ReadFile(image)) << run.Output << run.Errors;
      EXPECT_NE(SummaryLine(run.Output, addresses[index]).find("flashed"), std::string::npos)
          << run.Output;
    } else {
      EXPECT_NE(run.Errors.find("flash it again"), std::string::npos) << run.Errors;
    }
    // Each of these links can carry the image, however slowly.
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  }
}

// A device that entered update mode but whose reports never arrive is named
// with the way back, not taken for one that did not answer at all.
TEST_F(CliLanTest, DeviceWhoseReportsAreLostIsNamedAsMaybeInUpdateMode) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder + ",drop-out=100"});
  const TToolRun run = RunTool({"flash", Image(), "--target", decoder, "--timeout", "3"});
  EXPECT_EQ(run.ExitCode, 4) << run.Errors;
  EXPECT_NE(run.Errors.find(decoder +
                            ": no answer; nothing was heard from this address; check the "
                            "address, and that an adapter of this computer is on the device's "
                            "subnet, with: zarvik-fw scan (should it be there after all, it may "
                            "be in update mode: zarvik-fw reset --target " +
                            decoder + ")"),
            std::string::npos)
      << run.Errors;
}

// Two scoreboards share a name: the named boot text reaches both, and the one
// that was no target is restarted and listed, as is one entered by a wrong
// address.
TEST_F(CliLanTest, EveryScoreboardThatEnteredUpdateModeIsRestarted) {
  const std::string target = DeviceAddress();
  const std::string twin = AddDeviceAddress();
  StartDevices({"scoreboard@" + target + ",name=Finish", "scoreboard@" + twin + ",name=Finish"});
  const TToolRun run =
      RunTool({"flash", Image(3 * 1024, 5), "--target", target, "--scoreboard", "Finish"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_NE(SummaryLine(run.Output, twin + ":2309").find("scoreboard restarted"), std::string::npos)
      << run.Output;
  EXPECT_TRUE(Stored(twin).empty()) << "kept its firmware";
}

// A closed terminal (SIGHUP) and a kill or a service manager (SIGTERM) end a
// flash as Ctrl+C does: nothing more is sent, and the device left in update
// mode is named with the command that restarts it.
TEST_F(CliLanTest, EndingSignalsNameTheDevicesLeftInUpdateMode) {
  struct TCase {
    int Signal;
    std::string Decoder;
  };
  // A device each: an interrupted one stays in update mode.
  const TCase cases[] = {{SIGTERM, DeviceAddress()}, {SIGHUP, AddDeviceAddress()}};
  StartDevices({"decoder@" + cases[0].Decoder, "decoder@" + cases[1].Decoder});
  for (const auto& [signal, decoder] : cases) {
    SCOPED_TRACE(strsignal(signal));
    const std::string image = Image(200 * 1024, 6);
    TToolProcess flash({"flash", image, "--target", decoder}, FDirectory);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (flash.ErrorsSoFar().find(decoder + ":  10% (") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(flash.ErrorsSoFar().find(decoder + ":  10% ("), std::string::npos)
        << "the transfer never reached 10%: " << flash.ErrorsSoFar();
    kill(flash.Pid(), signal);
    const TToolRun run = flash.Finish();
    EXPECT_EQ(run.ExitCode, 130) << run.Errors;
    EXPECT_NE(SummaryLine(run.Output, decoder).find("interrupted"), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Errors.find(decoder +
                              ": the device is left in update mode and may hold part of the "
                              "image; flash it again with: zarvik-fw flash " +
                              image + " --target " + decoder),
              std::string::npos)
        << run.Errors;
  }
}

// A flash killed outright says nothing at its end; the history, written before
// the erase, still names the device as left mid-flash, over its older success.
TEST_F(CliLanTest, AFlashKilledMidTransferIsInterruptedInTheHistory) {
  const std::string decoder = DeviceAddress();
  StartDevices({"decoder@" + decoder});
  const TToolRun first = RunTool({"flash", Image(4096, 7), "-q", "--target", decoder});
  ASSERT_EQ(first.ExitCode, 0) << first.Errors;

  TToolProcess flash({"flash", Image(200 * 1024, 8), "--target", decoder}, FDirectory);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (flash.ErrorsSoFar().find(decoder + ":  10% (") == std::string::npos &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(flash.ErrorsSoFar().find(decoder + ":  10% ("), std::string::npos)
      << "the transfer never reached 10%: " << flash.ErrorsSoFar();
  kill(flash.Pid(), SIGKILL);
  flash.Finish();

  const TToolRun history = RunTool({"history", "-t", decoder});
  EXPECT_EQ(history.ExitCode, 0) << history.Errors;
  const std::string row = SummaryLine(history.Output, decoder);
  EXPECT_NE(row.find(" decoder    interrupted "), std::string::npos) << history.Output;
  EXPECT_NE(row.find("image8.bin"), std::string::npos) << history.Output;
  EXPECT_NE(history.Errors.find("zarvik-fw: " + decoder + ": the flash of image8.bin started at "),
            std::string::npos)
      << history.Errors;
  EXPECT_NE(history.Errors.find("did not end; the device may hold part of an image; flash it "
                                "again with: zarvik-fw flash IMAGE --target " +
                                decoder + "\n"),
            std::string::npos)
      << history.Errors;
}

}  // namespace

namespace {

// The failure line's next step after the erase, for `address` flashed with `image`.
std::string FlashAgainStep(const std::string& image, const std::string& address) {
  return "flash it again with: zarvik-fw flash " + image + " --target " + address;
}

// Each row a device with its link's faults, all flashed in one run; reports
// come once a second, as on a track. Whatever the link, a device the summary
// calls flashed holds the exact image, and every other is told to be flashed
// again, which then ends exact.
TEST_F(CliLanTest, UnkindLinksEndExactOrSayToFlashAgain) {
  struct TRow {
    const char* Faults;
    // Exact in the first run; otherwise it may fail first, saying to flash again.
    bool ExactAtOnce;
  };
  const TRow rows[] = {
      // Every datagram copied 60 ms later; block 5's first receipt lost.
      {",dup-ms=60,lose-first=5", true},
      // The same twice: two targets of one run.
      {",dup-ms=60,lose-first=5", true},
      // Copied 250 ms later: the copy of a working-mode answer to a probe from
      // before the update mode may come after the first block, which cannot
      // be told from a reboot.
      {",dup-ms=250,lose-first=5", false},
      // Block 5's answer after 3.2 s, beyond the first resend; block 6's
      // first receipt lost.
      {",slow-block=5,slow-ms=3200,lose-first=6", true},
      // One answer after 1.5 s from a device that reports only when probed.
      {",slow-block=5,slow-ms=1500,quiet", true},
      // Every answer after 1.5 s.
      {",slow-block=all,slow-ms=1500", true},
      // Block 5's first receipt lost, a quiet device: the resend comes in time.
      {",lose-first=5,quiet", true},
  };
  std::vector<std::string> addresses;
  std::vector<std::string> devices;
  // Not the first address, which also hears the probes sent to the default device.
  for (const TRow& row : rows) {
    addresses.push_back(AddDeviceAddress());
    devices.push_back("decoder@" + addresses.back() + row.Faults);
  }
  StartDevices(devices, {}, "1000");
  const std::string image = Image(8 * 1024 + 4, 30);
  std::vector<std::string> flash{"flash", image, "--parallel", "16", "-t"};
  flash.insert(flash.end(), addresses.begin(), addresses.end());

  const TToolRun run = RunTool(flash);
  std::vector<std::string> again;
  for (std::size_t index = 0; index < std::size(rows); ++index) {
    const std::string& address = addresses[index];
    SCOPED_TRACE(address + rows[index].Faults);
    const std::string summary = SummaryLine(run.Output, address);
    if (summary.find("decoder    flashed") != std::string::npos) {
      EXPECT_EQ(Stored(address), ReadFile(image)) << "flashed, but not exact";
      continue;
    }
    EXPECT_FALSE(rows[index].ExactAtOnce) << run.Output << run.Errors;
    EXPECT_NE(summary.find("left update mode"), std::string::npos) << run.Output;
    EXPECT_EQ(Occurrences(run.Errors, FlashAgainStep(image, address)), 1u) << run.Errors;
    again.push_back(address);
  }
  if (!again.empty()) {
    std::vector<std::string> flashAgain{"flash", image, "--parallel", "16", "-t"};
    flashAgain.insert(flashAgain.end(), again.begin(), again.end());
    const TToolRun second = RunTool(flashAgain);
    // A copy of an earlier answer can still pass for a lost block's (the
    // engine's measure of the copies' lag is short): the device refuses the
    // next block, and the flash fails honestly once more.
    for (const std::string& address : again) {
      if (SummaryLine(second.Output, address).find("decoder    flashed") != std::string::npos) {
        EXPECT_EQ(Stored(address), ReadFile(image)) << address;
      } else {
        EXPECT_EQ(Occurrences(second.Errors, FlashAgainStep(image, address)), 1u) << second.Errors;
      }
    }
  }
}

// A device that reboots at block 8 with its flash wiped, reporting once a
// second or only when probed, is never called flashed: the reboot's report
// fails the transfer, or the restart finds the bad CRC and the device stays in
// update mode. Either way the way back is to flash it again, and that works:
// one device after another, and found by a scan.
TEST_F(CliLanTest, RebootThatWipesTheFlashIsNeverFlashed) {
  const std::vector<std::string> first{AddDeviceAddress(), AddDeviceAddress()};
  const std::vector<std::string> found{AddDeviceAddress(), AddDeviceAddress()};
  const char* faults[] = {",reboot-at-block=8,reboot-wipes",
                          ",reboot-at-block=8,reboot-wipes,quiet"};
  StartDevices({"decoder@" + first[0] + faults[0], "decoder@" + first[1] + faults[1],
                "decoder@" + found[0] + faults[0], "decoder@" + found[1] + faults[1]},
               {}, "1000");
  const std::string image = Image(8 * 1024 + 4, 31);
  const auto expectFlashAgain = [&](const TToolRun& run, const std::string& address) {
    SCOPED_TRACE(address);
    EXPECT_NE(SummaryLine(run.Output, address).find("decoder    failed"), std::string::npos)
        << run.Output;
    EXPECT_EQ(Occurrences(run.Errors, FlashAgainStep(image, address)), 1u) << run.Errors;
    EXPECT_NE(Stored(address), ReadFile(image));
  };

  const TToolRun oneByOne = RunTool({"flash", image, "--parallel", "1", "-t", first[0], first[1]});
  EXPECT_EQ(oneByOne.ExitCode, 6) << oneByOne.Output << oneByOne.Errors;
  expectFlashAgain(oneByOne, first[0]);
  expectFlashAgain(oneByOne, first[1]);

  // The first two, flashed again, reboot no more.
  const TToolRun all = RunTool({"flash", image, "--all", "decoders", "--yes"});
  EXPECT_EQ(all.ExitCode, 6) << all.Output << all.Errors;
  EXPECT_NE(all.Errors.find("found 4 decoders"), std::string::npos) << all.Errors;
  for (const std::string& address : first) {
    EXPECT_NE(SummaryLine(all.Output, address).find("decoder    flashed"), std::string::npos)
        << all.Output;
    EXPECT_EQ(Stored(address), ReadFile(image)) << address;
  }
  expectFlashAgain(all, found[0]);
  expectFlashAgain(all, found[1]);
}

// Every restart is ignored, and working-mode answers from before the update
// come 4.5 s late, when the restart's proof is awaited: the device is never
// called flashed but said to have stayed in update mode, with the way on.
// Should the old answers come during the transfer instead (a slow machine),
// that fails as left update mode, and the flash is made again once they are in.
// A rollout in waves: the first decoder refuses a block, so the other is
// never started and is sent nothing.
TEST_F(CliLanTest, CanaryThatFailsStartsNoOtherDevice) {
  const std::string first = AddDeviceAddress();
  const std::string second = AddDeviceAddress();
  StartDevices({"decoder@" + first + ",refuse-block=1", "decoder@" + second});
  const TToolRun run =
      RunTool({"flash", Image(4096, 34), "--canary", "--parallel", "2", "-t", first, second});
  EXPECT_EQ(run.ExitCode, 5) << run.Output << run.Errors;
  EXPECT_NE(SummaryLine(run.Output, first).find("failed"), std::string::npos) << run.Output;
  EXPECT_NE(SummaryLine(run.Output, second).find("not started"), std::string::npos) << run.Output;
  AwaitSentHandled({first, second});
  std::istringstream log(ReadFile(DevicesLog()));
  for (std::string line; std::getline(log, line);) {
    if (line.find(R"("event":"recv","device":")" + second + "\"") != std::string::npos) {
      EXPECT_EQ(line.find(R"("command":"CMD_)"), std::string::npos) << line;
      EXPECT_EQ(line.find(R"("type":"block")"), std::string::npos) << line;
      EXPECT_EQ(line.find("BOOT"), std::string::npos) << line;
    }
  }
}

TEST_F(CliLanTest, IgnoredRestartIsNeverFlashed) {
  const std::vector<std::string> addresses{AddDeviceAddress(), AddDeviceAddress()};
  StartDevices({"decoder@" + addresses[0] + ",ignore-reset,quiet,hold-working-ms=4500",
                "decoder@" + addresses[1] + ",ignore-reset,hold-working-ms=4500"},
               {}, "1000");
  const std::string image = Image(2048 + 4, 32);
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const std::vector<std::string> flash{"flash", image, "-t", address};
    TToolRun run = RunTool(flash);
    if (run.Errors.find("left update mode") != std::string::npos) {
      ASSERT_TRUE(AwaitLogPastUpdateMode(DevicesLog(), address, 4600, FSimulator));
      run = RunTool(flash);
    }
    EXPECT_EQ(run.ExitCode, 6) << run.Output << run.Errors;
    const std::string summary = SummaryLine(run.Output, address);
    EXPECT_NE(summary.find("decoder    failed"), std::string::npos) << run.Output;
    EXPECT_NE(summary.find("stayed in update mode after 5 restarts"), std::string::npos)
        << run.Output;
    EXPECT_EQ(Occurrences(run.Errors, FlashAgainStep(image, address)), 1u) << run.Errors;
    EXPECT_EQ(run.Errors.find(": flashed"), std::string::npos) << run.Errors;
  }
}

// Every answer comes 3.5 s late, later than the first resend: the image
// still arrives exact, however long it takes.
TEST_F(CliLanTest, AnswersLaterThanTheResendEndExact) {
  const std::string decoder = AddDeviceAddress();
  StartDevices({"decoder@" + decoder + ",delay-ms=3500"}, {}, "1000");
  const std::string image = Image(8 * 1024, 33);
  const TToolRun run = RunTool({"flash", image, "-t", decoder, "--timeout", "60"});
  ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  EXPECT_EQ(Stored(decoder), ReadFile(image));
}

// zarvik-fw repeats every step itself: one datagram lost on the way to or
// from a device that reports only when probed never fails its flash.
TEST_F(CliLanTest, NoSingleLostDatagramFailsAFlashOfAQuietDevice) {
  const char* losses[] = {
      ",lose-first-command=CMD_ENTER_BOOT",  // the update-mode request
      ",lose-first-command=boot-text",       // the text that follows it
      ",lose-first-command=CMD_ERASE",
      ",lose-first-answer=CMD_ERASE",         // the erase's acknowledgement
      ",lose-first=3",                        // a block
      ",lose-first-answer=CMD_BLOCK_RESULT",  // a block's answer
      ",lose-first-reset",
  };
  std::vector<std::string> addresses;
  std::vector<std::string> devices;
  for (const char* loss : losses) {
    addresses.push_back(AddDeviceAddress());
    devices.push_back("decoder@" + addresses.back() + ",quiet" + loss);
  }
  StartDevices(devices);
  const std::string image = Image(6 * 1024 + 4, 34);
  std::vector<std::string> flash{"flash", image, "--parallel", "16", "-t"};
  flash.insert(flash.end(), addresses.begin(), addresses.end());
  const TToolRun run = RunTool(flash);
  EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
  const std::string log = ReadFile(DevicesLog());
  for (std::size_t index = 0; index < std::size(losses); ++index) {
    SCOPED_TRACE(losses[index]);
    EXPECT_NE(log.find(R"("event":"lost","device":")" + addresses[index] + '"'), std::string::npos)
        << "the loss happened";
    EXPECT_NE(SummaryLine(run.Output, addresses[index]).find("decoder    flashed"),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(Stored(addresses[index]), ReadFile(image));
  }
}

// A device that ignores the restart is told from one that restarts, every
// time: a run can end right by luck.
void ExpectResetsTellIgnoredFromRestarted(const std::vector<std::string>& ignoring,
                                          const std::vector<std::string>& restarting) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const std::string& address : ignoring) {
      const TToolRun run = RunTool({"reset", "-t", address});
      EXPECT_EQ(run.ExitCode, 4) << address << "\n" << run.Output << run.Errors;
      EXPECT_NE(run.Errors.find("zarvik-fw: " + address + ": restart sent, but "),
                std::string::npos)
          << run.Errors;
      EXPECT_NE(run.Errors.find("it did not restart"), std::string::npos) << run.Errors;
      EXPECT_TRUE(run.Output.empty()) << run.Output;
    }
    for (const std::string& address : restarting) {
      const TToolRun run = RunTool({"reset", "-t", address});
      EXPECT_EQ(run.ExitCode, 0) << address << "\n" << run.Errors;
      EXPECT_EQ(run.Output, address + ": restarted, working mode again\n");
    }
  }
}

TEST_F(CliLanTest, ResetTellsAnIgnoredRestartFromARealOne) {
  const std::vector<std::string> ignoring{AddDeviceAddress(), AddDeviceAddress()};
  const std::vector<std::string> restarting{AddDeviceAddress(), AddDeviceAddress()};
  // Once a second, and only when probed.
  StartDevices(
      {"decoder@" + ignoring[0] + ",ignore-reset", "decoder@" + ignoring[1] + ",ignore-reset,quiet",
       "decoder@" + restarting[0], "decoder@" + restarting[1] + ",quiet"},
      {}, "1000");
  ExpectResetsTellIgnoredFromRestarted(ignoring, restarting);
}

TEST_F(CliLanTest, ResetTellsAnIgnoredRestartFromARealOneAmongFrequentReports) {
  const std::string ignoring = AddDeviceAddress();
  const std::string restarting = AddDeviceAddress();
  StartDevices({"decoder@" + ignoring + ",ignore-reset", "decoder@" + restarting}, {}, "300");
  ExpectResetsTellIgnoredFromRestarted({ignoring}, {restarting});
}

}  // namespace

namespace {

// Each next step says what is known of the device, with the one command that
// helps, ready to paste: the image's own file, quoted for the shell.
TEST_F(CliLanTest, NextStepsSayWhatIsKnownWithTheRealCommand) {
  const std::string refusing = AddDeviceAddress();
  const std::string stuck = AddDeviceAddress();
  StartDevices({"decoder@" + refusing + ",refuse-block=1",
                "decoder@" + stuck + ",state=0x8062,ignore-reset"});
  const std::filesystem::path image = FDirectory / "track day's image.bin";
  WriteFile(image, zarvik::testing::SealedImage(4 * 1024, 9));
  const std::string quoted = "'" + FDirectory.string() + "/track day'\\''s image.bin'";
  const std::string check =
      "check the address, and that an adapter of this computer is on the device's subnet, "
      "with: zarvik-fw scan";
  struct TCase {
    std::vector<std::string> Arguments;
    int ExitCode;
    std::string Said;
    // Words that would tell more than is known.
    std::string NotSaid;
  };
  const TCase cases[] = {
      {{"flash", image.string(), "-t", refusing},
       5,
       refusing +
           ": the device refused the block at offset 1024; the device is left in update "
           "mode and may hold part of the image; flash it again with: zarvik-fw flash " +
           quoted + " --target " + refusing + "\n",
       "IMAGE"},
      // Nothing there: nothing says the device is in update mode.
      {{"flash", image.string(), "-t", "192.168.66.77", "--timeout", "2"},
       4,
       "192.168.66.77: no answer; nothing was heard from this address; " + check,
       "; the device may be left in update mode"},
      // No route: nothing went out at all.
      {{"flash", image.string(), "-t", "10.0.0.7"},
       8,
       "10.0.0.7: could not be sent: Network is unreachable; nothing reached this address; " +
           check + "\n",
       "reset"},
      {{"reset", "-t", "10.0.0.7"}, 8, "; nothing was sent: " + check + "\n", "update mode"},
      {{"reset", "-t", "192.168.66.77", "--timeout", "2"},
       4,
       "within 2 s; nothing was heard from this address at all: " + check + "\n",
       "update mode"},
      {{"gps-calib", "-t", "192.168.66.77", "--timeout", "2"},
       4,
       "192.168.66.77: calibration request sent; nothing has been heard from this address yet, "
       "waiting for an answer\nzarvik-fw: 192.168.66.77: no GPS calibration result within 2 s; "
       "nothing was heard from this address at all: " +
           check + "\n",
       "calibration started"},
      // The image it was last given is not known here, only where to find its name.
      {{"reset", "-t", stuck, "--timeout", "3"},
       4,
       "still reports update mode; an image that does not check keeps it there: flash it again "
       "with: zarvik-fw flash IMAGE --target " +
           stuck + " (zarvik-fw history --target " + stuck +
           " names the image it was last given)\n",
       "working mode again"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.Arguments));
    const TToolRun run = RunTool(row.Arguments);
    EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Output << run.Errors;
    EXPECT_EQ(Occurrences(run.Errors, row.Said), 1u) << run.Errors;
    EXPECT_EQ(run.Errors.find(row.NotSaid), std::string::npos) << run.Errors;
  }
}

}  // namespace

namespace {

// The variable for the runs of one scope only.
class TEnvironment {
 public:
  TEnvironment(const char* name, const std::string& value) : FName(name) {
    setenv(name, value.c_str(), 1);
  }
  ~TEnvironment() { unsetenv(FName); }
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

 private:
  const char* FName;
};

// With two adapters, --interface (or ZARVIK_FW_INTERFACE) chooses where the
// probes go: the other network hears none, nor does the factory address when
// it lies outside the adapter chosen.
TEST_F(CliLanTest, InterfaceChoosesWhichNetworkIsProbed) {
  AddSecondNetwork();
  using zarvik::testing::kSecondLanBroadcastAddress;
  using zarvik::testing::kTestLanBroadcastAddress;
  const std::string first = kTestLanBroadcastAddress;
  const std::string second = kSecondLanBroadcastAddress;
  struct TCase {
    std::vector<std::string> Arguments;
    const char* Variable;  // the run's ZARVIK_FW_INTERFACE, none when null
    bool FirstProbed;
    bool SecondProbed;
    bool DefaultProbed;
    const char* Probed;  // how the silent scan names what it probed
  };
  const TCase cases[] = {
      {{"scan", "--seconds", "1", "--interface", "lan1"},
       nullptr,
       false,
       true,
       false,
       "probed lan1 10.77.0.10/24\n"},
      {{"--interface", "192.168.66.10", "scan", "--seconds", "1"},
       nullptr,
       true,
       false,
       true,
       "probed 192.168.66.1, lan0 192.168.66.10/24\n"},
      {{"scan", "--seconds", "1"}, "lan1", false, true, false, "probed lan1 10.77.0.10/24\n"},
      // Given on the command line, the variable stands aside.
      {{"scan", "--seconds", "1", "--interface", "lan0"},
       "lan1",
       true,
       false,
       true,
       "probed 192.168.66.1, lan0 192.168.66.10/24\n"},
      {{"scan", "--seconds", "1", "--interface", "lan0,lan1"},
       nullptr,
       true,
       true,
       true,
       ", lan0 192.168.66.10/24, lan1 10.77.0.10/24\n"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.Arguments));
    const zarvik::net::SocketHandle onFirst = OpenDeviceSocket(first, 1309);
    const zarvik::net::SocketHandle onSecond = OpenDeviceSocket(second, 1309);
    const zarvik::net::SocketHandle atDefault = OpenDeviceSocket(DeviceAddress(), 1309);
    std::optional<TEnvironment> variable;
    if (row.Variable != nullptr) {
      variable.emplace("ZARVIK_FW_INTERFACE", row.Variable);
    }
    const TToolRun run = RunTool(row.Arguments);
    EXPECT_EQ(run.ExitCode, 4) << run.Errors;
    EXPECT_NE(run.Errors.find(row.Probed), std::string::npos) << run.Errors;
    EXPECT_EQ(!ReceiveBeforeMarker(onFirst, first, 1309).empty(), row.FirstProbed);
    EXPECT_EQ(!ReceiveBeforeMarker(onSecond, second, 1309).empty(), row.SecondProbed);
    EXPECT_EQ(!ReceiveBeforeMarker(atDefault, DeviceAddress(), 1309).empty(), row.DefaultProbed);
    zarvik::net::Close(onFirst);
    zarvik::net::Close(onSecond);
    zarvik::net::Close(atDefault);
  }
  // An adapter that is not there is named with those that are, before anything is sent.
  for (const char* subcommand : {"scan", "monitor"}) {
    const TToolRun unknown = RunTool({subcommand, "--interface", "wlan9"});
    EXPECT_EQ(unknown.ExitCode, 2) << unknown.Errors;
    EXPECT_EQ(unknown.Errors,
              "zarvik-fw: --interface wlan9: no such adapter that is up and can broadcast; the "
              "adapters: lan0 192.168.66.10, lan1 10.77.0.10\n");
  }
  const TToolRun flash = RunTool({"flash", Image(), "-t", DeviceAddress(), "--interface", "wlan9"});
  EXPECT_EQ(flash.ExitCode, 2) << flash.Errors;
  EXPECT_NE(flash.Errors.find("--interface wlan9: no such adapter"), std::string::npos)
      << flash.Errors;
}

// ZARVIK_FW_TARGET and ZARVIK_FW_TIMEOUT stand in for -t and --timeout not given.
TEST_F(CliLanTest, EnvironmentGivesTheDefaultTargetAndTimeout) {
  const std::string decoder = DeviceAddress();
  const std::string other = AddDeviceAddress();
  StartDevices({"decoder@" + decoder, "decoder@" + other});
  const TEnvironment target("ZARVIK_FW_TARGET", decoder);
  const TEnvironment timeout("ZARVIK_FW_TIMEOUT", "2");
  const TToolRun reset = RunTool({"reset", "-q"});
  EXPECT_EQ(reset.ExitCode, 0) << reset.Errors;
  EXPECT_EQ(reset.Output, decoder + ": restarted, working mode again\n");
  const TToolRun given = RunTool({"reset", "-q", "-t", other});
  EXPECT_EQ(given.Output, other + ": restarted, working mode again\n");
  const TToolRun flash = RunTool({"flash", "-q", Image()});
  EXPECT_EQ(flash.ExitCode, 0) << flash.Errors;
  EXPECT_NE(SummaryLine(flash.Output, decoder).find("flashed"), std::string::npos) << flash.Output;
  // The time-out of the environment bounds the wait for a device not there.
  const TToolRun silent = RunTool({"gps-calib", "-t", "192.168.66.77"});
  EXPECT_NE(silent.Errors.find("no GPS calibration result within 2 s"), std::string::npos)
      << silent.Errors;
}

}  // namespace
