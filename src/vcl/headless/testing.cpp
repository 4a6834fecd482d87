/*
 * Lets a test stand in for the user: hooks set here answer the headless backend's boxes and
 * dialogs, and what it showed or logged is read back. Both sides share one state under one lock,
 * and readers get copies, which later backend calls do not change.
 */
#include "vcl/testing.h"

#include "loop.h"
#include "state.h"

namespace vcl::testing {

void SetMessageBoxHook(std::function<int(const TShownMessageBox&)> hook) {
  headless::TState& state = headless::State();
  std::lock_guard lock(state.Lock);
  state.MessageBoxHook = std::move(hook);
}

std::vector<TShownMessageBox> ShownMessageBoxes() {
  headless::TState& state = headless::State();
  std::lock_guard lock(state.Lock);
  return state.Shown;
}

void ClearShownMessageBoxes() {
  headless::TState& state = headless::State();
  std::lock_guard lock(state.Lock);
  state.Shown.clear();
}

void SetOpenDialogHook(std::function<bool(TOpenDialog&)> hook) {
  headless::TState& state = headless::State();
  std::lock_guard lock(state.Lock);
  state.OpenDialogHook = std::move(hook);
}

std::vector<std::string> DebugLogLines() {
  headless::TState& state = headless::State();
  std::lock_guard lock(state.Lock);
  return state.DebugLog;
}

void BlockUntilShutdown() {
  headless::TState& state = headless::State();
  std::unique_lock lock(state.Lock);
  // Returns at once if shutdown has already happened. Waiting releases the lock, which Shutdown
  // needs to set the flag.
  state.Changed.wait(lock, [&] { return state.ShutDown; });
}

bool HasQueuedMessages() {
  return core::HasQueued();
}

}  // namespace vcl::testing
