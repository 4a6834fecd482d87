// The backend without a window system: for tests and the command-line tool.
#include "../backend.h"

#include <chrono>
#include <cstdio>

#include "state.h"

namespace vcl {
namespace {

class TNullPeer : public TControlPeer {
 public:
  void Sync() override {}
};

}  // namespace

namespace backend {

void Initialize() {
  headless::TState& state = headless::State();
  std::lock_guard lock(state.Lock);
  state.ShutDown = false;
  state.Woken = false;
}

void Shutdown() {
  headless::TState& state = headless::State();
  std::lock_guard lock(state.Lock);
  state.ShutDown = true;
  state.Changed.notify_all();
}

std::unique_ptr<TControlPeer> CreatePeer(TControl& control) {
  (void)control;
  return std::make_unique<TNullPeer>();
}

void PumpEvents() {}

void WaitForEvents(std::int64_t maxMilliseconds) {
  headless::TState& state = headless::State();
  std::unique_lock lock(state.Lock);
  state.Changed.wait_for(lock, std::chrono::milliseconds(maxMilliseconds),
                         [&] { return state.Woken; });
  state.Woken = false;
}

void Wake() {
  headless::TState& state = headless::State();
  std::lock_guard lock(state.Lock);
  state.Woken = true;
  state.Changed.notify_all();
}

int ShowMessageBox(HWND owner, const String& text, const String& caption, unsigned flags) {
  headless::TState& state = headless::State();
  testing::TShownMessageBox box{owner, text, caption, flags, core::IsMainThread()};
  std::function<int(const testing::TShownMessageBox&)> hook;
  {
    std::lock_guard lock(state.Lock);
    state.Shown.push_back(box);
    if (state.ShutDown) {
      return idCancel;
    }
    hook = state.MessageBoxHook;
  }
  int answer = idOk;
  if (hook) {
    answer = hook(box);
  } else {
    const std::string line =
        (caption.empty() ? ToUtf8(text) : ToUtf8(caption) + ": " + ToUtf8(text)) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  std::lock_guard lock(state.Lock);
  return state.ShutDown ? idCancel : answer;
}

bool ExecuteOpenDialog(TOpenDialog& dialog) {
  headless::TState& state = headless::State();
  std::function<bool(TOpenDialog&)> hook;
  {
    std::lock_guard lock(state.Lock);
    hook = state.OpenDialogHook;
  }
  return hook && hook(dialog);
}

bool ApplyStyle(const String& name) {
  return name == u"Light";
}

}  // namespace backend
}  // namespace vcl
