/*
 * Turns Ctrl+C into a flag that waits can poll, the handler doing nothing beyond that one
 * signal-safe write, and sends one-line error reports to standard error.
 */
#include "Console.h"

#include <csignal>
#include <string>

namespace zarvik::cli {
namespace {

volatile std::sig_atomic_t InterruptFlag = 0;

extern "C" void OnInterrupt(int) {
  InterruptFlag = 1;
}

}  // namespace

void InstallInterruptHandler() {
  std::signal(SIGINT, OnInterrupt);
}

bool Interrupted() {
  return InterruptFlag != 0;
}

void ReportError(std::string_view text) {
  const std::string line = "zarvik-fw: " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace zarvik::cli
