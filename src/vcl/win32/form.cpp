// The form: a fixed-size dialog-style top-level window whose client area keeps
// its designed size at every monitor's DPI.
#include <algorithm>

#include "native.h"

namespace vcl::win32 {
namespace {

constexpr wchar_t kFormClass[] = L"ZarvikForm";
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// Tab and arrow keys move between the controls; the taskbar button belongs to
// the form itself.
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
constexpr int kFontHeight = 11;  // Tahoma 8 pt at the designed DPI
// Commands of the window menu's items in the system menu: below the system's
// own (0xF000 and up), in steps of 16, as the system keeps the low four bits.
constexpr UINT kFirstMenuCommand = 0x1000;
constexpr UINT kMenuCommandStep = 16;

// In order of creation; MainWindow relies on the first entry.
std::vector<TFormPeer*>& Forms() {
  static std::vector<TFormPeer*> forms;
  return forms;
}

// The peer arrives with WM_NCCREATE and is kept in the window's user data. Until CreateWindowExW
// has returned, FWindow does not hold this window yet, so messages sent during creation get the
// default handling instead of reaching a half-built peer.
LRESULT CALLBACK FormProcedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* peer = reinterpret_cast<TFormPeer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (peer && peer->Window() == window) {
    return peer->Handle(message, wParam, lParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A negative height asks for the size of the characters, without the cell's extra leading: -22 at
// twice the design DPI. The caller owns the font and must delete it.
HFONT MakeFont(UINT dpi) {
  return CreateFontW(-Scale(kFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

}  // namespace

void RegisterFormClass() {
  // A later application object in the same process finds the class there already.
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = FormProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  // A window class takes a system colour in place of a brush as its index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kFormClass;
  // The program's icon when its resources carry one; the system's otherwise.
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  windowClass.hIconSm = windowClass.hIcon;
  RegisterClassExW(&windowClass);
}

TFormPeer::TFormPeer(TForm& form) : FForm(form) {
  // The order matters: the DPI depends on the monitor the window landed on, the font on the DPI,
  // and Sync on all of them.
  FWindow = CreateWindowExW(kFormExStyle, kFormClass, L"", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  FDpi = DpiOf(FWindow);
  FFont = MakeFont(FDpi);
  Forms().push_back(this);
  Sync();
}

TFormPeer::~TFormPeer() {
  auto& forms = Forms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  for (TChildPeer* child : FChildren) {
    child->Orphan();
  }
  // Cleared first, so that its WM_DESTROY no longer reaches this peer.
  ::HWND window = FWindow;
  FWindow = nullptr;
  DestroyWindow(window);
  DeleteObject(FFont);
}

// Destroyed from outside, without WM_CLOSE: the children go with it, and the
// form closes.
void TFormPeer::WindowDestroyed() {
  for (TChildPeer* child : FChildren) {
    child->Orphan();
  }
  FChildren.clear();
  FWindow = nullptr;
  RunEvent([this] { FForm.WindowDestroyed(); });
}

void TFormPeer::Sync() {
  if (FWindow == nullptr) {
    return;
  }
  std::wstring caption = Wide(FForm.Caption());
  if (WindowText(FWindow) != FForm.Caption()) {
    SetWindowTextW(FWindow, caption.c_str());
  }
  SIZE frame = FrameSize(Scale(FForm.ClientWidth(), FDpi), Scale(FForm.ClientHeight(), FDpi),
                         kFormStyle, kFormExStyle, FDpi);
  SetWindowPos(FWindow, nullptr, 0, 0, frame.cx, frame.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!FPlaced) {
    Center();
    FPlaced = true;
  }
  SyncSystemMenu();
  EnableWindow(FWindow, FForm.Enabled());
  bool shown = FForm.Visible() && !FForm.Closed();
  if (shown != (IsWindowVisible(FWindow) != FALSE)) {
    ShowWindow(FWindow, shown ? SW_SHOWNORMAL : SW_HIDE);
  }
}

void TFormPeer::SyncSystemMenu() {
  const std::vector<TMenuItem>& items = FForm.WindowMenuItems();
  if (FMenuItemsShown == items.size()) {
    return;
  }
  HMENU menu = GetSystemMenu(FWindow, FALSE);
  if (FMenuItemsShown == 0) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  }
  for (; FMenuItemsShown < items.size(); ++FMenuItemsShown) {
    const std::wstring caption = Wide(items[FMenuItemsShown].Caption);
    AppendMenuW(menu, MF_STRING, kFirstMenuCommand + FMenuItemsShown * kMenuCommandStep,
                caption.c_str());
  }
}

void TFormPeer::Center() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(FWindow, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT frame;
  GetWindowRect(FWindow, &frame);
  const RECT& work = monitor.rcWork;
  // A form larger than the work area (a large one at a high DPI on a small
  // screen) keeps its title bar there, so that it can still be moved.
  const int left =
      std::max(work.left, work.left + (work.right - work.left - (frame.right - frame.left)) / 2);
  const int top =
      std::max(work.top, work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2);
  SetWindowPos(FWindow, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFormPeer::Attach(TChildPeer* child) {
  FChildren.push_back(child);
}

void TFormPeer::Detach(TChildPeer* child) {
  FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), child), FChildren.end());
}

// Controls with a negative tab order or without WS_TABSTOP stay where they are. Equal numbers keep
// the order in which the controls were attached.
void TFormPeer::OrderTabStops() {
  std::vector<TChildPeer*> stops;
  for (TChildPeer* child : FChildren) {
    if (child->Control().TabOrder() >= 0 &&
        (GetWindowLongPtrW(child->Window(), GWL_STYLE) & WS_TABSTOP) != 0) {
      stops.push_back(child);
    }
  }
  std::stable_sort(stops.begin(), stops.end(), [](TChildPeer* a, TChildPeer* b) {
    return a->Control().TabOrder() < b->Control().TabOrder();
  });
  // Tab follows the windows' z-order: each stop goes right behind the one before.
  for (std::size_t i = 1; i < stops.size(); ++i) {
    SetWindowPos(stops[i]->Window(), stops[i - 1]->Window(), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// What a dialog does with WM_NEXTDLGCTL, which the dialog keys send for Tab
// and Shift+Tab: the next (or previous) control, or the one given.
void TFormPeer::MoveFocus(WPARAM wParam, LPARAM lParam) {
  ::HWND next = nullptr;
  // A non-zero low word means wParam is the window to focus; otherwise a non-zero wParam asks for
  // the previous control.
  if (LOWORD(lParam) != 0) {
    next = reinterpret_cast<::HWND>(wParam);
  } else {
    ::HWND focus = GetFocus();
    // When the focus is outside this form, the search starts from the form's end or beginning
    // instead of from a control.
    next = GetNextDlgTabItem(FWindow, IsChild(FWindow, focus) ? focus : nullptr, wParam != 0);
  }
  if (next == nullptr) {
    return;
  }
  SetFocus(next);
  // Controls that hold editable text get all of it selected, so typing replaces it.
  if ((SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
    SendMessageW(next, EM_SETSEL, 0, -1);
  }
}

// The old font is deleted last, because the children use it until their Sync hands them the new
// one.
void TFormPeer::ApplyDpi(UINT dpi) {
  HFONT previous = FFont;
  FDpi = dpi;
  FFont = MakeFont(dpi);
  Sync();
  for (TChildPeer* child : FChildren) {
    child->Sync();
  }
  DeleteObject(previous);
}

void TFormPeer::Command(::HWND control, WORD notification) {
  for (TChildPeer* child : FChildren) {
    if (child->Window() == control) {
      child->Command(notification);
      // Leaves at once, so the loop does not go on over a list that the handler may have changed.
      return;
    }
  }
}

LRESULT TFormPeer::Notify(NMHDR& header) {
  for (TChildPeer* child : FChildren) {
    if (child->Window() == header.hwndFrom) {
      return child->Notify(header);
    }
  }
  return 0;
}

LRESULT TFormPeer::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY:
      return Notify(*reinterpret_cast<NMHDR*>(lParam));
    case WM_COMMAND:
      if (lParam != 0) {
        Command(reinterpret_cast<::HWND>(lParam), HIWORD(wParam));
      }
      return 0;
    case WM_NEXTDLGCTL:
      MoveFocus(wParam, lParam);
      return 0;
    case WM_SYSCOMMAND: {
      const UINT command = static_cast<UINT>(wParam & 0xFFF0);
      if (command >= kFirstMenuCommand && command < 0xF000) {
        const auto index = static_cast<int>((command - kFirstMenuCommand) / kMenuCommandStep);
        RunEvent([&] { FForm.WindowMenuItemClick(index); });
        return 0;
      }
      return DefWindowProcW(FWindow, message, wParam, lParam);
    }
    case WM_CLOSE:
      // The form decides; its close ends the application's loop.
      RunEvent([this] { FForm.Close(); });
      return 0;
    case WM_DESTROY:
      WindowDestroyed();
      return 0;
    case WM_SIZE:
      // The status bar finds its place at the bottom from here.
      for (TChildPeer* child : FChildren) {
        child->Sync();
      }
      return 0;
    case WM_ENTERSIZEMOVE:
    case WM_ENTERMENULOOP:
      SystemModalLoopEntered();
      return DefWindowProcW(FWindow, message, wParam, lParam);
    case WM_EXITSIZEMOVE:
    case WM_EXITMENULOOP:
      SystemModalLoopLeft();
      return DefWindowProcW(FWindow, message, wParam, lParam);
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(FWindow, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      ApplyDpi(LOWORD(wParam));
      return 0;
    }
    default:
      return DefWindowProcW(FWindow, message, wParam, lParam);
  }
}

TFormPeer* TFormPeer::OfWindow(::HWND window) {
  for (TFormPeer* form : Forms()) {
    if (window != nullptr && form->FWindow == window) {
      return form;
    }
  }
  return nullptr;
}

::HWND TFormPeer::FindWindowOf(vcl::HWND handle) {
  // A handle of 0 or one without a form gives null, which leaves a message box without an owner.
  for (TFormPeer* form : Forms()) {
    if (handle != 0 && form->FForm.Handle() == handle) {
      return form->FWindow;
    }
  }
  return nullptr;
}

::HWND TFormPeer::MainWindow() {
  // The oldest form still alive, or null when there is none.
  return Forms().empty() ? nullptr : Forms().front()->FWindow;
}

std::unique_ptr<TControlPeer> TWin32Backend::CreateFormPeer(TForm& form) {
  return std::make_unique<TFormPeer>(form);
}

}  // namespace vcl::win32
