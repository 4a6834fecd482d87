/*
 * Starts the real zarvik-fw as a child process and collects its exit code and output. TToolProcess
 * sends both output streams to files, which can be read while the tool runs, and Finish waits for
 * the end and gathers the result; RunTool does both in one call. RunToolOnTerminal gives the child
 * a pseudo-terminal instead and reads from it until it closes. A global test environment points
 * the tool at a private history file before the first test, and the children inherit that setting.
 * Both ways of waiting give up after kPatience and kill the child.
 */
#include "tool_run.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zarvik/testing/temporary_directory.h"

extern char** environ;

namespace zarvik::cli::testing {
namespace {

// Only keeps a broken run from hanging the test; never what a test asserts.
constexpr auto kPatience = std::chrono::seconds(120);

// Every run keeps its flash history in a folder of the test program's own,
// never in the state folder of whoever runs the tests.
class TPrivateHistory : public ::testing::Environment {
 public:
  // The last argument, 1, overwrites a value inherited from the shell of whoever runs the tests.
  void SetUp() override { setenv("ZARVIK_FLASH_HISTORY", File().c_str(), 1); }
  std::filesystem::path File() const { return FFolder.Path() / "zarvik" / "flash-history"; }

 private:
  zarvik::testing::TTemporaryDirectory FFolder;
};

// Registered while the program's globals are set up, so it is in place before googletest runs its
// environments and tests. Googletest owns the object and deletes it; this pointer is just for
// looking up the path.
TPrivateHistory* const History =
    static_cast<TPrivateHistory*>(::testing::AddGlobalTestEnvironment(new TPrivateHistory));

}  // namespace

TToolProcess::TToolProcess(const std::vector<std::string>& arguments,
                           const std::filesystem::path& directory)
    : FOutputPath(directory / "stdout"), FErrorPath(directory / "stderr") {
  std::vector<std::string> command{ZARVIK_FW};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of command, so command must be complete before this loop: a later
  // insertion could move the strings and leave dangling pointers.
  for (std::string& argument : command) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // These actions are carried out in the child, so the test program's own standard streams stay as
  // they are.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, FOutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, FErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The child is made by this thread, so it starts in this thread's namespace.
  if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    // Marks the run as not started, so that Finish does not wait for a child that is not there and
    // gives exit code -1.
    FPid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

std::string TToolProcess::OutputSoFar() const {
  return ReadFile(FOutputPath);
}

std::string TToolProcess::ErrorsSoFar() const {
  return ReadFile(FErrorPath);
}

// Polls every 20 ms instead of blocking, so that a tool that hangs can be killed at the deadline.
// Call it once per process, since it reaps the child.
TToolRun TToolProcess::Finish() {
  TToolRun run;
  if (FPid < 0) {
    return run;
  }
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  int status = 0;
  while (waitpid(FPid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(FPid, SIGKILL);
      // Collects the killed child, so that no zombie stays behind and status is filled in. A death
      // by signal is no regular exit, so ExitCode becomes -1.
      waitpid(FPid, &status, 0);
      ADD_FAILURE() << "zarvik-fw did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Output = ReadFile(FOutputPath);
  run.Errors = ReadFile(FErrorPath);
  return run;
}

std::filesystem::path PrivateHistoryFile() {
  return History->File();
}

TToolRun RunTool(const std::vector<std::string>& arguments) {
  // Holds the output files, so it must outlive the run; Finish has copied their text into the
  // result by the time the folder goes.
  const zarvik::testing::TTemporaryDirectory directory;
  return TToolProcess(arguments, directory.Path()).Finish();
}

TToolRun RunToolOnTerminal(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{ZARVIK_FW};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : command) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 100;
  int terminal = -1;
  // The child is made by this thread, so it starts in this thread's namespace.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and buffers copied from the test
    // program, which would otherwise run a second time in the child.
    _exit(127);
  }
  TToolRun run;
  if (pid < 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return run;
  }
  // The terminal's side reads EIO once the tool has closed it by ending.
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "zarvik-fw did not close its terminal; it wrote: " << run.Output;
      kill(pid, SIGKILL);
      break;
    }
    // A timeout and an interrupted poll both lead back to the deadline check, which is therefore
    // reached about ten times a second while the tool is silent.
    if (poll(&ready, 1, 100) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t count = read(terminal, buffer, sizeof buffer);
    if (count <= 0) {
      break;
    }
    run.Output.append(buffer, static_cast<std::size_t>(count));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Gives an empty string for a file that cannot be opened, so the caller cannot tell that from an
// empty file.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool IsJson(const std::string& text) {
  return nlohmann::json::accept(text);
}

}  // namespace zarvik::cli::testing
