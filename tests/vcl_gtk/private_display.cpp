#include "private_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Far beyond a start on a loaded machine; only keeps a broken server from
// hanging the tests.
constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr int kDisplayNumbers = 100;

// exec's status when the program is not there.
constexpr int kNotFound = 127;

// The process that holds display `number`'s lock, 0 when none does.
pid_t LockHolder(int number) {
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  pid_t holder = 0;
  lock >> holder;
  return holder;
}

// Whether a server answers on display `number`'s socket file, which is how a
// window in the test LAN's network namespace reaches it.
bool Answers(int number) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
  const bool answered =
      connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return answered;
}

}  // namespace

// Not `Xvfb -displayfd`: it takes no lock and sees only the display sockets of
// its own network namespace, so one started in another namespace (a Wine
// test's) takes the same number and replaces this one's socket file, by which
// the window in the test LAN's namespace reaches it. A server started on a
// number of its own locks it host-wide, and a locked number is passed over.
TPrivateDisplay::TPrivateDisplay() {
  const auto giveUp = std::chrono::steady_clock::now() + kStartDeadline;
  for (int number = 0; number < kDisplayNumbers; ++number) {
    switch (StartOn(number, giveUp)) {
      case TStart::Ready:
        FName = ":" + std::to_string(number);
        return;
      case TStart::Failed:
        return;
      case TStart::Taken:
        break;
    }
  }
  FProblem = "Xvfb found no free display number from :0 to :99";
}

TPrivateDisplay::TStart TPrivateDisplay::StartOn(int number,
                                                 std::chrono::steady_clock::time_point giveUp) {
  FServer = fork();
  if (FServer < 0) {
    FProblem = "cannot start a process for Xvfb";
    return TStart::Failed;
  }
  if (FServer == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    dup2(quiet, STDOUT_FILENO);
    const std::string display = ":" + std::to_string(number);
    // -noreset: a server that resets as its last client leaves (this
    // fixture's probe, say) drops a client that is just connecting.
    execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
           "800x600x24", static_cast<char*>(nullptr));
    _exit(kNotFound);
  }
  for (;;) {
    int status = 0;
    if (waitpid(FServer, &status, WNOHANG) == FServer) {
      // Another server holds the number, unless Xvfb is not there at all.
      FServer = -1;
      if (WIFEXITED(status) && WEXITSTATUS(status) == kNotFound) {
        FInstalled = false;
        FProblem = "Xvfb is not installed";
        return TStart::Failed;
      }
      return TStart::Taken;
    }
    if (LockHolder(number) == FServer && Answers(number)) {
      return TStart::Ready;
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      kill(FServer, SIGKILL);
      waitpid(FServer, nullptr, 0);
      FServer = -1;
      FProblem = "Xvfb did not start within 30 s";
      return TStart::Failed;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

TPrivateDisplay::~TPrivateDisplay() {
  if (FServer > 0) {
    kill(FServer, SIGTERM);
    waitpid(FServer, nullptr, 0);
  }
}
