// The backend without a window system: for tests and the command-line tool.
#include <chrono>
#include <cstdio>

#include "state.h"
#include "vcl/backend.h"
#include "vcl/backends.h"

namespace vcl {
namespace {

// Every control gets one of these. A control keeps its own state, so Sync has nothing to show and
// tests read the control itself.
class TNullPeer : public TControlPeer {
 public:
  void Sync() override {}
};

class THeadlessBackend final : public TBackend {
 public:
  void Initialize() override {
    headless::TState& state = headless::State();
    std::lock_guard lock(state.Lock);
    // A later application in the same process starts afresh here, but the hooks, the shown boxes
    // and the debug log carry over from the earlier one.
    state.ShutDown = false;
    state.Woken = false;
  }

  void Shutdown() override {
    headless::TState& state = headless::State();
    std::lock_guard lock(state.Lock);
    state.ShutDown = true;
    state.Changed.notify_all();
  }

  void PumpEvents() override {}

  void WaitForEvents(std::int64_t maxMilliseconds) override {
    headless::TState& state = headless::State();
    std::unique_lock lock(state.Lock);
    // The predicate makes Wake sticky: with Woken already set, the wait returns at once. Clearing
    // it under the same lock folds several wakes into one, so the caller must look through its
    // whole queue afterwards.
    state.Changed.wait_for(lock, std::chrono::milliseconds(maxMilliseconds),
                           [&] { return state.Woken; });
    state.Woken = false;
  }

  void Wake() override {
    headless::TState& state = headless::State();
    std::lock_guard lock(state.Lock);
    state.Woken = true;
    state.Changed.notify_all();
  }

  int ShowMessageBox(HWND owner, const String& text, const String& caption,
                     unsigned flags) override {
    headless::TState& state = headless::State();
    testing::TShownMessageBox box{owner, text, caption, flags, core::IsMainThread()};
    std::function<int(const testing::TShownMessageBox&)> hook;
    {
      std::lock_guard lock(state.Lock);
      // Recorded before the shutdown test, so a box refused with idCancel still shows up in
      // ShownMessageBoxes.
      state.Shown.push_back(box);
      if (state.ShutDown) {
        return idCancel;
      }
      // The hook is copied and called without the lock. The mutex is not recursive, so a hook that
      // calls ShownMessageBoxes or BlockUntilShutdown would otherwise deadlock, and other threads
      // could not wake the loop meanwhile.
      hook = state.MessageBoxHook;
    }
    int answer = idOk;
    if (hook) {
      answer = hook(box);
    } else {
      // Caption "Error" with text "No file" prints "Error: No file"; without a caption only the
      // text is printed. The answer is then idOk.
      const std::string line =
          (caption.empty() ? ToUtf8(text) : ToUtf8(caption) + ": " + ToUtf8(text)) + "\n";
      std::fputs(line.c_str(), stderr);
    }
    std::lock_guard lock(state.Lock);
    // ShutDown is read again because it may have been set while the hook ran: a hook that blocks
    // until shutdown and then returns idOk still yields idCancel.
    return state.ShutDown ? idCancel : answer;
  }

  bool ExecuteOpenDialog(TOpenDialog& dialog) override {
    headless::TState& state = headless::State();
    std::function<bool(TOpenDialog&)> hook;
    {
      std::lock_guard lock(state.Lock);
      hook = state.OpenDialogHook;
    }
    // Without a hook the answer is false, as if the user had cancelled. A hook that answers true
    // has to set dialog.FileName itself.
    return hook && hook(dialog);
  }

  bool ApplyStyle(const String& name) override { return name == u"Light"; }

  void WriteDebugLog(const std::string& utf8Text) override {
    headless::TState& state = headless::State();
    std::lock_guard lock(state.Lock);
    state.DebugLog.push_back(utf8Text);
  }

  std::unique_ptr<TControlPeer> CreateFormPeer(TForm&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateSpeedButtonPeer(TSpeedButton&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateLabelPeer(TLabel&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateEditPeer(TEdit&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateComboBoxPeer(TComboBox&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateStatusBarPeer(TStatusBar&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateProgressBarPeer(TProgressBar&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateButtonPeer(TButton&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateCheckBoxPeer(TCheckBox&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateListViewPeer(TListView&) override { return NullPeer(); }
  std::unique_ptr<TControlPeer> CreateMemoPeer(TMemo&) override { return NullPeer(); }

 private:
  static std::unique_ptr<TControlPeer> NullPeer() { return std::make_unique<TNullPeer>(); }
};

}  // namespace

TBackend& headless::Backend() {
  // Never destroyed: workers that outlive the application may still wake it.
  static THeadlessBackend* backend = new THeadlessBackend;
  return *backend;
}

}  // namespace vcl
