// What the GTK backend's files share, and what its smoke test reads.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/forms.h"

namespace vcl::gtk {

// Declared here, so that its members are defined in this namespace.
#include "native_backend.h"
using TGtkBackend = TNativeBackend;

// True between Initialize and Shutdown.
bool Running();

// A modal loop of the main thread: native events, and the class library's
// posts, synchronised calls and timers, until `finished` answers true, the
// application's loop ends meanwhile, or the backend shuts down.
void RunModalLoop(const std::function<bool()>& finished);

// The form's look at 96 dpi, installed once for the screen.
void InstallFormStyle();

// The widget behind a control, or null when it has none.
GtkWidget* WidgetOf(const TControl& control);
// The drawing area of a form, sized to its client area; null when it has none.
GtkWidget* ClientAreaOf(const TForm& form);
// The top-level window of the form with this handle, or null.
GtkWindow* WindowOf(HWND handle);

// UTF-8 for GTK, with Windows line breaks turned into plain ones.
std::string DisplayText(const String& text);
// Sets a label's text when it differs from the shown one.
void SetLabelText(GtkWidget* label, const String& text);

// Answers every worker's box with idCancel and closes them; later boxes of
// workers are answered with idCancel at once, until AllowWorkerMessageBoxes.
void EndWorkerMessageBoxes();
void AllowWorkerMessageBoxes();

// An exception must not unwind through GTK's C frames: the application object
// shows it, as it does for any handler, and the loop goes on.
template <class THandler>
void RunHandler(THandler&& handler) {
  try {
    handler();
  } catch (const Exception& error) {
    if (Application != nullptr) {
      Application->ShowException(error);
    }
  } catch (...) {
    if (Application != nullptr) {
      Application->ShowException(Exception());
    }
  }
}

// The key under which a control's widget keeps its control.
inline constexpr char KControlKey[] = "vcl-control";

// One widget for one control. The peer holds its own reference to it.
class TWidgetPeer : public TControlPeer {
 public:
  TWidgetPeer(TControl& control, GtkWidget* widget);
  ~TWidgetPeer() override;
  TWidgetPeer(const TWidgetPeer&) = delete;
  TWidgetPeer& operator=(const TWidgetPeer&) = delete;

  GtkWidget* Widget() const { return FWidget; }
  TControl& Control() const { return FControl; }
  void Sync() final;
  // The widget was destroyed with its window from outside: from now on the
  // peer leaves it alone.
  void Orphan() { FOrphaned = true; }
  bool Orphaned() const { return FOrphaned; }

 protected:
  // Shows the control's state in the widget, while the widget lives.
  virtual void SyncWidget() = 0;
  // Place, size, enabled and visible state.
  void SyncPlacement();
  // Set while the peer writes the control's state into its widget, so the
  // widget's change signals do not travel back to the control.
  bool FSyncing = false;

 private:
  TControl& FControl;
  GtkWidget* FWidget;
  int FShownTabOrder = -1;
  bool FOrphaned = false;
};

class TFormPeer : public TWidgetPeer {
 public:
  explicit TFormPeer(TForm& form);
  ~TFormPeer() override;
  void SyncWidget() override;

  TForm& Form() const { return FForm; }
  GtkWidget* ClientArea() const { return FClientArea; }
  // Puts a control's widget on the client area at the control's place.
  void Adopt(TWidgetPeer& peer);
  // Tab moves through the controls by their TabOrder.
  void SyncFocusChain();

  // The form peer of the control's form, or null when it has none yet.
  static TFormPeer* Of(const TControl& control);

 private:
  // The window system destroyed the window unasked.
  void WindowDestroyed();
  static void OnDestroy(GtkWidget* window, gpointer self);
  TForm& FForm;
  GtkWidget* FClientArea;
};

// Puts the new widget on its form's client area.
template <class TPeer, class TKind>
std::unique_ptr<TControlPeer> Adopted(TKind& control) {
  auto peer = std::make_unique<TPeer>(control);
  if (TFormPeer* form = TFormPeer::Of(control)) {
    form->Adopt(*peer);
  }
  return peer;
}

}  // namespace vcl::gtk
