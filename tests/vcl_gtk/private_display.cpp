#include "private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

// Far beyond a start on a loaded machine; only keeps a broken server from
// hanging the tests.
constexpr auto kStartDeadline = std::chrono::seconds(30);

// exec's status when the program is not there.
constexpr int kNotFound = 127;

}  // namespace

TPrivateDisplay::TPrivateDisplay() {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    FProblem = "cannot make a pipe for Xvfb";
    return;
  }
  FServer = fork();
  if (FServer == 0) {
    close(pipe_ends[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    dup2(quiet, STDOUT_FILENO);
    const std::string fd = std::to_string(pipe_ends[1]);
    // -displayfd: the server takes a free display number and writes it here.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
           "800x600x24", static_cast<char*>(nullptr));
    _exit(kNotFound);
  }
  close(pipe_ends[1]);
  // The pipe ends when the server dies, so the read ends then too.
  std::string number;
  const auto giveUp = std::chrono::steady_clock::now() + kStartDeadline;
  char digit = 0;
  while (FServer > 0 && digit != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        giveUp - std::chrono::steady_clock::now());
    pollfd readable{pipe_ends[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
      FProblem = "Xvfb did not tell its display within 30 s";
      break;
    }
    if (read(pipe_ends[0], &digit, 1) != 1) {
      break;
    }
    if (digit != '\n') {
      number += digit;
    }
  }
  close(pipe_ends[0]);
  if (!number.empty() && digit == '\n') {
    FName = ":" + number;
    return;
  }
  if (FServer < 0) {
    FProblem = "cannot start a process for Xvfb";
    return;
  }
  kill(FServer, SIGKILL);
  int status = 0;
  waitpid(FServer, &status, 0);
  FServer = -1;
  if (FProblem.empty()) {
    FInstalled = !(WIFEXITED(status) && WEXITSTATUS(status) == kNotFound);
    FProblem = FInstalled ? "Xvfb ended before it told its display" : "Xvfb is not installed";
  }
}

TPrivateDisplay::~TPrivateDisplay() {
  if (FServer > 0) {
    kill(FServer, SIGTERM);
    waitpid(FServer, nullptr, 0);
  }
}
