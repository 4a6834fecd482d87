// What the headless backend and its test hooks share.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vcl/testing.h"

namespace vcl::headless {

struct TState {
  std::mutex Lock;
  // Signals both a Wake and the shutdown.
  std::condition_variable Changed;
  bool Woken = false;
  bool ShutDown = false;
  std::function<int(const testing::TShownMessageBox&)> MessageBoxHook;
  std::vector<testing::TShownMessageBox> Shown;
  std::function<bool(TOpenDialog&)> OpenDialogHook;
  std::vector<std::string> DebugLog;
};

// Never destroyed: workers that outlive the application may still wake it.
inline TState& State() {
  static TState* state = new TState;
  return *state;
}

}  // namespace vcl::headless
