#include "console.h"

#include <atomic>
#include <string>

namespace zarvik::cli {
namespace {

// Set by the handler on whichever thread takes the signal, read by the waits.
std::atomic<bool> InterruptFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch it so");

void OnInterrupt() {
  InterruptFlag.store(true);
}

}  // namespace

void InstallInterruptHandler() {
  InstallPlatformInterruptHandler(OnInterrupt);
}

bool Interrupted() {
  return InterruptFlag.load();
}

std::string FailureLine(std::string_view text) {
  return "zarvik-fw: " + std::string(text);
}

void ReportError(std::string_view text) {
  const std::string line = FailureLine(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace zarvik::cli
