#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console.h"

namespace zarvik::cli {
namespace {

void (*InterruptCallback)() = nullptr;

extern "C" void OnSignal(int) {
  InterruptCallback();
}

}  // namespace

// The terminal and the arguments are UTF-8 already.
void PrepareConsole(int&, char**&) {}

// A closed terminal window sends SIGHUP, `kill` and service managers SIGTERM:
// each ends the run as Ctrl+C does.
void InstallPlatformInterruptHandler(void (*onInterrupt)()) {
  InterruptCallback = onInterrupt;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, &action, nullptr);
  }
}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

TTerminalSize TerminalSize(std::FILE* stream) {
  struct winsize size {};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
    return {};
  }
  return {size.ws_row, size.ws_col};
}

std::string_view SilentScanCause() {
  return {};
}

std::string LastSocketError() {
  return std::strerror(errno);
}

// O_PATH opens without reading: a pipe does not wait for a writer here, and
// the loader's own open of the descriptor's name then refuses it.
TCoreFileName::TCoreFileName(const std::string& path) : FName(vcl::FromUtf8(path)) {
  if (vcl::ToUtf8(FName) == path) {
    return;
  }
  FDescriptor = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (FDescriptor >= 0) {
    FName = vcl::FromUtf8("/proc/self/fd/" + std::to_string(FDescriptor));
  }
}

TCoreFileName::~TCoreFileName() {
  if (FDescriptor >= 0) {
    ::close(FDescriptor);
  }
}

}  // namespace zarvik::cli
