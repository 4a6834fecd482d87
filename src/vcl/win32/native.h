// What the Win32 backend's files share: wide text, DPI scaling, the form's
// native window and the base of the controls' peers.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "vcl/backend.h"
#include "vcl/forms.h"

namespace vcl::win32 {

// Declared here, so that its members are defined in this namespace.
#include "native_backend.h"
using TWin32Backend = TNativeBackend;

inline constexpr int kDesignDpi = 96;

std::wstring Wide(const String& text);
String FromWide(const wchar_t* text);
// A window's text, read through the wide API.
String WindowText(::HWND window);

// The window's DPI; the system's where the per-monitor query is missing.
UINT DpiOf(::HWND window);
// The outer size of a window whose client area is `width` x `height` at `dpi`.
SIZE FrameSize(int width, int height, DWORD style, DWORD exStyle, UINT dpi);
inline int Scale(int designPixels, UINT dpi) {
  return MulDiv(designPixels, dpi, kDesignDpi);
}

void RegisterFormClass();
// Closes the boxes that workers still show and makes later ones answer at once.
void EndWorkerBoxes();
// Lets workers show boxes again, for a new application object.
void AllowWorkerBoxes();

// Held while the main thread is inside a modal loop of the system (a box, a
// dialog): the core's posts, synchronised calls and timers go on meanwhile.
class TModalScope {
 public:
  TModalScope();
  ~TModalScope();
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;
};
// A loop of the system's own has begun or ended on the main thread: WM_ENTERSIZEMOVE,
// WM_ENTERMENULOOP and their ends. Unbalanced calls are harmless.
void SystemModalLoopEntered();
void SystemModalLoopLeft();
// Runs a control's event so that an exception reaches the application's
// display instead of unwinding through the window system's frames.
template <class TAction>
void RunEvent(TAction&& action);

class TChildPeer;

// The form's top-level window. Its children follow its DPI and font.
class TFormPeer : public TControlPeer {
 public:
  explicit TFormPeer(TForm& form);
  ~TFormPeer() override;
  void Sync() override;

  ::HWND Window() const { return FWindow; }
  TForm& Form() const { return FForm; }
  HFONT Font() const { return FFont; }
  UINT Dpi() const { return FDpi; }
  void Attach(TChildPeer* child);
  void Detach(TChildPeer* child);
  // Puts the controls that Tab reaches in the order of their TabOrder.
  void OrderTabStops();
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  // The form peer of a top-level window of ours, or null.
  static TFormPeer* OfWindow(::HWND window);
  // The native window of the form behind `handle`, or null.
  static ::HWND FindWindowOf(vcl::HWND handle);
  // The first form's native window: the owner of dialogs.
  static ::HWND MainWindow();

 private:
  void ApplyDpi(UINT dpi);
  void WindowDestroyed();
  void Center();
  void SyncSystemMenu();
  void Command(::HWND control, WORD notification);
  LRESULT Notify(NMHDR& header);
  void MoveFocus(WPARAM wParam, LPARAM lParam);
  TForm& FForm;
  ::HWND FWindow = nullptr;
  HFONT FFont = nullptr;
  UINT FDpi = kDesignDpi;
  bool FPlaced = false;
  // The window menu's items already in the system menu.
  std::size_t FMenuItemsShown = 0;
  std::vector<TChildPeer*> FChildren;
};

// A common control inside a form's window.
class TChildPeer : public TControlPeer {
 public:
  TChildPeer(TControl& control, const wchar_t* className, DWORD style, DWORD exStyle);
  ~TChildPeer() override;
  // Shows the control's state at the form's DPI and font.
  void Sync() override;
  // The control's notification through WM_COMMAND.
  virtual void Command(WORD notification) { (void)notification; }
  // The control's notification through WM_NOTIFY.
  virtual LRESULT Notify(NMHDR& header) {
    (void)header;
    return 0;
  }
  // The form's window is gone, and with it this one.
  void Orphan();
  ::HWND Window() const { return FWindow; }
  TControl& Control() const { return FControl; }

 protected:
  virtual void SyncContent() = 0;
  // Moves and sizes the window for the form's DPI.
  virtual void Place(UINT dpi);
  TFormPeer& Form() const { return *FForm; }
  // Sets the window's text without taking the change for the user's.
  void SetTextQuietly(const String& text);
  bool Quiet() const { return FQuiet; }

 private:
  TControl& FControl;
  TFormPeer* FForm;
  ::HWND FWindow = nullptr;
  bool FQuiet = false;
  int FShownTabOrder = -1;
};

template <class TAction>
void RunEvent(TAction&& action) {
  try {
    action();
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception());
  }
}

}  // namespace vcl::win32
