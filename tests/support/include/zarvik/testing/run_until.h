// Runs the application's message loop until something has happened. The hang
// guard only stops a broken test from hanging; a test never asserts on how
// long something took.
#pragma once

#include <chrono>
#include <functional>

#include "vcl/vcl.h"

namespace zarvik::testing {

inline constexpr std::chrono::milliseconds kHangGuard = std::chrono::minutes(2);

// Answers whether `done` came to hold before the hang guard ran out.
inline bool RunUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds hangGuard = kHangGuard) {
  const auto giveUp = std::chrono::steady_clock::now() + hangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      return false;
    }
    vcl::Application->ProcessMessages();
    vcl::Application->WaitForMessages(10);
  }
  return true;
}

// Runs the loop until `done` holds, sleeping between passes until a message or
// a timer wakes it: for tests of that wake, as a loop that is not woken sleeps
// the whole hang guard out and answers false. Checked after each sleep, before
// the next pass could take what came too late.
inline bool RunUntilWoken(const std::function<bool()>& done,
                          std::chrono::milliseconds hangGuard = kHangGuard) {
  const auto giveUp = std::chrono::steady_clock::now() + hangGuard;
  for (;;) {
    vcl::Application->ProcessMessages();
    if (done()) {
      return true;
    }
    // Rounded up, so that a wait that is not woken lasts past the guard.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    vcl::Application->WaitForMessages(static_cast<int>(left.count()));
    if (std::chrono::steady_clock::now() >= giveUp) {
      return false;
    }
  }
}

// Runs the loop for `duration`: the time that something that must not happen
// is given to show.
inline void RunFor(std::chrono::milliseconds duration) {
  RunUntil([] { return false; }, duration);
}

}  // namespace zarvik::testing
