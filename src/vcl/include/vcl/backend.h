// What a window-system backend gives the portable core of the class library,
// installed at run time: the entry point hands one to the application object.
// One implementation per folder (headless/, gtk/, win32/). The core owns the
// message queue, synchronised calls, timers and the clock; a backend owns only
// widgets, native events, message boxes, file dialogs and the debug log.
//
// Waiting: the core checks its queue and timers, then calls WaitForEvents with
// the time to the next timer. A post or synchronised call from any thread
// queues first and calls Wake after, so Wake must be sticky: a Wake that comes
// before WaitForEvents makes that wait return at once. A modal loop the
// backend runs on the main thread (a box, a dialog) calls core::DispatchQueued
// when woken, so posts, synchronised calls and timers go on meanwhile.
//
// The contract every backend keeps, and tests/vcl, tests/vcl_gtk and
// tests/win32 hold it to: a timer armed or a post made from inside a handler
// is acted on at its time in every loop the backend runs (the plain loop, a
// nested ProcessMessages, the platform's modal loops and message boxes) while
// no other message arrives. "At its time" is to the microsecond for a wake
// that sleeps its last part (Clock().SleepUntil), as the update engine's does.
//
// Shutdown: the application's destructor releases pending synchronised calls,
// calls Shutdown, gives live threads a short while, then frees the forms, so
// peers are destroyed after Shutdown and must tolerate that.
//
// A form's window destroyed unasked (a kill from outside, no close request
// first): the backend calls TForm::WindowDestroyed, and from then on that
// form's peers leave their dead widgets alone.
//
// A backend lives as long as the process: a worker that outlives the
// application may still wake it, and a later application (tests make many in
// one process) initialises it again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vcl/forms.h"

namespace vcl {

// A backend's widget behind one control (the form itself included).
class TControlPeer {
 public:
  virtual ~TControlPeer() = default;
  // Reads the control's state (bounds, caption, items, enabled, ...) and shows it.
  virtual void Sync() = 0;
};

class TBackend {
 public:
  virtual ~TBackend() = default;

  // Called by each application object's constructor; after a Shutdown a later
  // application calls it again.
  virtual void Initialize() = 0;
  // Ends every box and dialog still open (a worker blocked in one returns
  // idCancel) and releases the window system. Called by the application's
  // destructor; a box asked for afterwards answers idCancel at once.
  virtual void Shutdown() = 0;

  // Main thread: dispatches pending native events without blocking.
  virtual void PumpEvents() = 0;
  // Main thread: blocks until a native event arrives, Wake is called, or
  // `maxMilliseconds` pass.
  virtual void WaitForEvents(std::int64_t maxMilliseconds) = 0;
  // Any thread: ends a WaitForEvents that is under way or the next one.
  virtual void Wake() = 0;

  // Any thread. From the main thread: modal over `owner`. From a worker: blocks
  // that worker only, while the main thread's loop goes on.
  virtual int ShowMessageBox(HWND owner, const String& text, const String& caption,
                             unsigned flags) = 0;
  // Main thread, modal. True with dialog.FileName set when the user chose a file.
  virtual bool ExecuteOpenDialog(TOpenDialog& dialog) = 0;
  // "Light": the light variant of the look; false where it cannot be applied.
  virtual bool ApplyStyle(const String& name) = 0;
  // Any thread: see vcl::WriteDebugLog.
  virtual void WriteDebugLog(const std::string& utf8Text) = 0;

  // One widget per kind of control, so that a backend without one of them does
  // not compile. The form's window comes first; a control's widget is made
  // only once its form has one.
  virtual std::unique_ptr<TControlPeer> CreateFormPeer(TForm& form) = 0;
  virtual std::unique_ptr<TControlPeer> CreateSpeedButtonPeer(TSpeedButton& button) = 0;
  virtual std::unique_ptr<TControlPeer> CreateLabelPeer(TLabel& label) = 0;
  virtual std::unique_ptr<TControlPeer> CreateEditPeer(TEdit& edit) = 0;
  virtual std::unique_ptr<TControlPeer> CreateComboBoxPeer(TComboBox& comboBox) = 0;
  virtual std::unique_ptr<TControlPeer> CreateStatusBarPeer(TStatusBar& statusBar) = 0;
  virtual std::unique_ptr<TControlPeer> CreateProgressBarPeer(TProgressBar& progressBar) = 0;
  virtual std::unique_ptr<TControlPeer> CreateButtonPeer(TButton& button) = 0;
  virtual std::unique_ptr<TControlPeer> CreateCheckBoxPeer(TCheckBox& checkBox) = 0;
  virtual std::unique_ptr<TControlPeer> CreateListViewPeer(TListView& listView) = 0;
  virtual std::unique_ptr<TControlPeer> CreateMemoPeer(TMemo& memo) = 0;
};

// What the core offers its backends.
namespace core {

bool IsMainThread();
// Main thread: handles the posts and synchronised calls queued now and the
// timers that are due, without touching native events.
void DispatchQueued();
// Milliseconds until the next timer is due (0 when one is due now), or
// `bound` when no timer is due sooner.
std::int64_t MillisecondsToNextTimer(std::int64_t bound);

}  // namespace core
}  // namespace vcl
