// The controls as the system's common controls.
// The system headers below need <windows.h> first.
#include "native.h"

#include <commctrl.h>

#include <algorithm>

namespace vcl::win32 {
namespace {

// Identifiers past IDOK and IDCANCEL, which the dialog keys send to the form.
int NextControlId() {
  // The first control gets 100, the next 101. A number is not given out again when its control
  // goes.
  static int next = 100;
  return next++;
}

// The form's peer must exist before the peers of its controls. Parent and peer are used without a
// null check, and the reference cast throws std::bad_cast if the parent's peer is not a form's.
TFormPeer& FormPeerOf(TControl& control) {
  return dynamic_cast<TFormPeer&>(*control.Parent()->Peer());
}

// A mouse message carries Shift, Ctrl and the buttons in its wParam but not Alt, so Alt is asked
// of the keyboard state, where a negative value means down. MK_SHIFT with MK_LBUTTON gives ssShift
// | ssLeft.
unsigned ShiftFromKeys(WPARAM keys) {
  unsigned bits = 0;
  if (keys & MK_SHIFT)
    bits |= ssShift;
  if (keys & MK_CONTROL)
    bits |= ssCtrl;
  if (keys & MK_LBUTTON)
    bits |= ssLeft;
  if (keys & MK_RBUTTON)
    bits |= ssRight;
  if (keys & MK_MBUTTON)
    bits |= ssMiddle;
  if (GetKeyState(VK_MENU) < 0)
    bits |= ssAlt;
  return bits;
}

// A system button that shows its control's caption and clicks it.
template <class TControl>
class TCaptionButtonPeer : public TChildPeer {
 public:
  TCaptionButtonPeer(TControl& button, DWORD style)
      : TChildPeer(button, L"BUTTON", style, 0), FButton(button) {}

  void Command(WORD notification) override {
    if (notification == BN_CLICKED) {
      RunEvent([this] { FButton.Click(); });
    }
  }

 protected:
  void SyncContent() override {
    // Sync also runs whenever the form is sized, so the text is compared first and set only when
    // it differs.
    if (WindowText(Window()) != FButton.Caption()) {
      SetTextQuietly(FButton.Caption());
    }
  }

  TControl& FButton;
};

// A speed button never takes the focus, so Space and Enter never click it and
// Tab passes it by. The press is followed here instead of by the system's
// button, which would focus the button on the mouse press.
class TButtonPeer : public TCaptionButtonPeer<TSpeedButton> {
 public:
  explicit TButtonPeer(TSpeedButton& button)
      : TCaptionButtonPeer(button, BS_PUSHBUTTON | BS_MULTILINE) {
    SetWindowSubclass(Window(), MouseProcedure, 0, reinterpret_cast<DWORD_PTR>(this));
    Sync();
  }
  ~TButtonPeer() override { RemoveWindowSubclass(Window(), MouseProcedure, 0); }

 private:
  static LRESULT CALLBACK MouseProcedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR data) {
    auto* peer = reinterpret_cast<TButtonPeer*>(data);
    switch (message) {
      case WM_MOUSEMOVE: {
        UINT dpi = peer->Form().Dpi();
        // The coordinates are signed: while the mouse is captured it may be left of or above the
        // button. They go to the control in design units, so at twice the design DPI pixel 50 is
        // reported as 25.
        int x = MulDiv(static_cast<short>(LOWORD(lParam)), kDesignDpi, dpi);
        int y = MulDiv(static_cast<short>(HIWORD(lParam)), kDesignDpi, dpi);
        RunEvent([&] { peer->FButton.MouseMove(TShiftState{ShiftFromKeys(wParam)}, x, y); });
        // While pressed, the button sinks and rises as the pointer enters and leaves it, and the
        // system's button does not see the move.
        if (peer->FPressed) {
          SendMessageW(window, BM_SETSTATE, PointerInside(window, lParam) ? TRUE : FALSE, 0);
          return 0;
        }
        break;
      }
      case WM_LBUTTONDOWN:
      // The second press of a quick pair arrives as a double click instead of a button-down;
      // without this case it would be lost.
      case WM_LBUTTONDBLCLK:
        peer->FPressed = true;
        // Capture brings the release here even when it happens outside the button.
        SetCapture(window);
        SendMessageW(window, BM_SETSTATE, TRUE, 0);
        return 0;
      case WM_LBUTTONUP:
        if (peer->FPressed) {
          const bool inside = PointerInside(window, lParam);
          // The press is over before the click runs, so a handler that opens a box finds the
          // button up and the mouse free.
          peer->Release();
          if (inside) {
            peer->Command(BN_CLICKED);
          }
        }
        return 0;
      // Another window took the mouse: the press ends without a click.
      case WM_CAPTURECHANGED:
        if (peer->FPressed) {
          peer->Release();
        }
        break;
      // wParam is the window that loses the focus. It may be null, for example when the focus
      // comes from another program, and then the form takes it.
      case WM_SETFOCUS:
        // Handed back to whoever had it, as a press that never focuses would.
        SetFocus(IsWindow(reinterpret_cast<::HWND>(wParam)) ? reinterpret_cast<::HWND>(wParam)
                                                            : GetParent(window));
        return 0;
      default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
  }

  // The right and bottom edges count as outside: in a client area 75 wide, x from 0 to 74 is
  // inside.
  static bool PointerInside(::HWND window, LPARAM lParam) {
    RECT client;
    GetClientRect(window, &client);
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    return PtInRect(&client, point) != FALSE;
  }

  void Release() {
    // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED at once, and that case must
    // not call Release again.
    FPressed = false;
    SendMessageW(Window(), BM_SETSTATE, FALSE, 0);
    // When the capture has already passed to another window, releasing it here would take it from
    // that window.
    if (GetCapture() == Window()) {
      ReleaseCapture();
    }
  }

  bool FPressed = false;
};

// Grows with its caption, as labels size themselves to their text.
class TLabelPeer : public TChildPeer {
 public:
  explicit TLabelPeer(TLabel& label)
      : TChildPeer(label, L"STATIC", SS_LEFT | SS_NOPREFIX, 0), FLabel(label) {
    Sync();
  }

 protected:
  void SyncContent() override {
    if (WindowText(Window()) != FLabel.Caption()) {
      SetTextQuietly(FLabel.Caption());
    }
  }

  void Place(UINT dpi) override {
    RECT text{0, 0, 0, 0};
    HDC context = GetDC(Window());
    // A fresh device context holds the system's default font, so the form's must be selected for
    // the measure to fit what is drawn.
    HGDIOBJ previous = SelectObject(context, Form().Font());
    std::wstring caption = Wide(FLabel.Caption());
    // DT_CALCRECT draws nothing and only stretches the rectangle. As it starts at 0,0, its right
    // and bottom are the text's width and height. A label 40 wide whose text needs 63 becomes 63
    // wide; one with room to spare keeps its scaled size.
    DrawTextW(context, caption.c_str(), static_cast<int>(caption.size()), &text,
              DT_CALCRECT | DT_NOPREFIX);
    SelectObject(context, previous);
    ReleaseDC(Window(), context);
    SetWindowPos(Window(), nullptr, Scale(FLabel.Left(), dpi), Scale(FLabel.Top(), dpi),
                 std::max<int>(Scale(FLabel.Width(), dpi), text.right),
                 std::max<int>(Scale(FLabel.Height(), dpi), text.bottom),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  TLabel& FLabel;
};

// Text goes both ways: typing reaches the TEdit through Command, and a text set by the program
// reaches the window through SyncContent. The comparison on each side ends the round trip.
class TEditPeer : public TChildPeer {
 public:
  explicit TEditPeer(TEdit& edit)
      : TChildPeer(edit, L"EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE),
        FEdit(edit) {
    Sync();
  }

  void Command(WORD notification) override {
    // Setting the window's text sends EN_CHANGE too; Quiet tells that echo from typing.
    if (notification != EN_CHANGE || Quiet()) {
      return;
    }
    String typed = WindowText(Window());
    if (typed != FEdit.Text()) {
      RunEvent([&] { FEdit.SetText(typed); });
    }
  }

 protected:
  void SyncContent() override {
    // Writing the same text again would send the caret back to the start while the user types.
    if (WindowText(Window()) != FEdit.Text()) {
      SetTextQuietly(FEdit.Text());
    }
  }

 private:
  TEdit& FEdit;
};

class TComboBoxPeer : public TChildPeer {
 public:
  explicit TComboBoxPeer(TComboBox& comboBox)
      : TChildPeer(comboBox, L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0),
        FComboBox(comboBox) {
    Sync();
  }

  void Command(WORD notification) override {
    // The system sends this for the user's choice only, not for the CB_SETCURSEL below.
    if (notification == CBN_SELCHANGE) {
      int index = static_cast<int>(SendMessageW(Window(), CB_GETCURSEL, 0, 0));
      RunEvent([&] { FComboBox.UserSelect(index); });
    }
  }

 protected:
  void SyncContent() override {
    std::vector<String> items;
    for (int i = 0; i < FComboBox.ItemCount(); ++i) {
      items.push_back(FComboBox.Item(i));
    }
    // A refill drops the selection, so it happens only when the items differ from those last
    // filled in.
    if (items != FShownItems) {
      SendMessageW(Window(), CB_RESETCONTENT, 0, 0);
      for (const String& item : items) {
        std::wstring text = Wide(item);
        SendMessageW(Window(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      }
      FShownItems = std::move(items);
    }
    // After a refill nothing is selected and this reads -1, so the index is set anew. An ItemIndex
    // of -1 clears the selection.
    int shown = static_cast<int>(SendMessageW(Window(), CB_GETCURSEL, 0, 0));
    if (shown != FComboBox.ItemIndex()) {
      SendMessageW(Window(), CB_SETCURSEL, static_cast<WPARAM>(FComboBox.ItemIndex()), 0);
    }
  }

  // A combo box's window height includes its dropped-down list.
  void Place(UINT dpi) override {
    // In design units, added before scaling: a box 21 high gets a window 181 high at the design
    // DPI.
    constexpr int kListHeight = 160;
    SetWindowPos(Window(), nullptr, Scale(Control().Left(), dpi), Scale(Control().Top(), dpi),
                 Scale(Control().Width(), dpi), Scale(Control().Height() + kListHeight, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  TComboBox& FComboBox;
  std::vector<String> FShownItems;
};

class TStatusBarPeer : public TChildPeer {
 public:
  explicit TStatusBarPeer(TStatusBar& statusBar)
      : TChildPeer(statusBar, STATUSCLASSNAMEW, CCS_BOTTOM, 0), FStatusBar(statusBar) {
    Sync();
  }

 protected:
  void SyncContent() override {
    // Right edges of the panels; the last one reaches the window's edge.
    std::vector<int> edges;
    // Widths are added up into edges: panels of 100, 50 and 80 at the design DPI give 100, 150 and
    // -1, where -1 stands for the window's edge.
    int right = 0;
    for (int i = 0; i < FStatusBar.PanelCount(); ++i) {
      right += Scale(FStatusBar.Panel(i).Width, Form().Dpi());
      edges.push_back(i + 1 == FStatusBar.PanelCount() ? -1 : right);
    }
    SendMessageW(Window(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    for (int i = 0; i < FStatusBar.PanelCount(); ++i) {
      std::wstring text = Wide(FStatusBar.Panel(i).Text);
      SendMessageW(Window(), SB_SETTEXTW, static_cast<WPARAM>(i),
                   reinterpret_cast<LPARAM>(text.c_str()));
    }
  }

  // The bar places itself along the form's bottom edge.
  void Place(UINT) override { SendMessageW(Window(), WM_SIZE, 0, 0); }

 private:
  TStatusBar& FStatusBar;
};

class TProgressBarPeer : public TChildPeer {
 public:
  explicit TProgressBarPeer(TProgressBar& progressBar)
      : TChildPeer(progressBar, PROGRESS_CLASSW, 0, 0), FProgressBar(progressBar) {
    Sync();
  }

 protected:
  void SyncContent() override {
    // The range goes first, as the bar clips a position to the range it has: moving from 0–100 to
    // 0–500, a position of 300 sent first would stop at 100.
    SendMessageW(Window(), PBM_SETRANGE32, static_cast<WPARAM>(FProgressBar.Min()),
                 FProgressBar.Max());
    SendMessageW(Window(), PBM_SETPOS, static_cast<WPARAM>(FProgressBar.Position()), 0);
  }

 private:
  TProgressBar& FProgressBar;
};

// A button of the system's own: it takes the focus, Space and Enter click it.
class TPushButtonPeer : public TCaptionButtonPeer<TButton> {
 public:
  explicit TPushButtonPeer(TButton& button)
      : TCaptionButtonPeer(button, BS_PUSHBUTTON | WS_TABSTOP) {
    Sync();
  }
};

class TCheckBoxPeer : public TChildPeer {
 public:
  explicit TCheckBoxPeer(TCheckBox& box)
      : TChildPeer(box, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0), FBox(box) {
    Sync();
  }

  void Command(WORD notification) override {
    if (notification == BN_CLICKED && !Quiet()) {
      const bool checked = SendMessageW(Window(), BM_GETCHECK, 0, 0) == BST_CHECKED;
      RunEvent([&] { FBox.UserToggle(checked); });
    }
  }

 protected:
  void SyncContent() override {
    if (WindowText(Window()) != FBox.Caption()) {
      SetTextQuietly(FBox.Caption());
    }
    SendMessageW(Window(), BM_SETCHECK, FBox.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  }

 private:
  TCheckBox& FBox;
};

}  // namespace

// The window starts hidden and without size; the derived constructor's Sync places and shows it.
// For a child window the menu argument carries its identifier.
TChildPeer::TChildPeer(TControl& control, const wchar_t* className, DWORD style, DWORD exStyle)
    : FControl(control), FForm(&FormPeerOf(control)) {
  FWindow = CreateWindowExW(exStyle, className, L"", WS_CHILD | style, 0, 0, 0, 0, FForm->Window(),
                            reinterpret_cast<HMENU>(INT_PTR{NextControlId()}),
                            GetModuleHandleW(nullptr), nullptr);
  // From here on the form passes on notifications and syncs this peer. Those sent during creation
  // find no peer and are dropped.
  FForm->Attach(this);
}

TChildPeer::~TChildPeer() {
  // An orphan has nothing left to do, since its window goes with the form's.
  if (FForm) {
    FForm->Detach(this);
    DestroyWindow(FWindow);
  }
}

// Called by the form's destructor. Afterwards Sync and the destructor leave the window alone.
void TChildPeer::Orphan() {
  FForm = nullptr;
  FWindow = nullptr;
}

void TChildPeer::Sync() {
  if (!FForm) {
    return;
  }
  // Ordering goes over all the form's controls, so it is done only when this one's number has
  // changed.
  if (FShownTabOrder != FControl.TabOrder()) {
    FShownTabOrder = FControl.TabOrder();
    FForm->OrderTabStops();
  }
  SyncContent();
  // Sent each time, because a DPI change replaces the form's font and deletes the old one once the
  // children are synced.
  SendMessageW(FWindow, WM_SETFONT, reinterpret_cast<WPARAM>(FForm->Font()), FALSE);
  Place(FForm->Dpi());
  EnableWindow(FWindow, FControl.Enabled());
  // SW_SHOWNA shows the control without activating it.
  ShowWindow(FWindow, FControl.Visible() ? SW_SHOWNA : SW_HIDE);
}

void TChildPeer::Place(UINT dpi) {
  SetWindowPos(FWindow, nullptr, Scale(FControl.Left(), dpi), Scale(FControl.Top(), dpi),
               Scale(FControl.Width(), dpi), Scale(FControl.Height(), dpi),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void TChildPeer::SetTextQuietly(const String& text) {
  std::wstring wide = Wide(text);
  // The edit's EN_CHANGE arrives inside SetWindowTextW, so the flag need only stand for the length
  // of that call.
  FQuiet = true;
  SetWindowTextW(FWindow, wide.c_str());
  FQuiet = false;
}

// These factories create the native window at once, so the control must already have a parent with
// a peer.
std::unique_ptr<TControlPeer> TWin32Backend::CreateSpeedButtonPeer(TSpeedButton& button) {
  return std::make_unique<TButtonPeer>(button);
}

std::unique_ptr<TControlPeer> TWin32Backend::CreateLabelPeer(TLabel& label) {
  return std::make_unique<TLabelPeer>(label);
}

std::unique_ptr<TControlPeer> TWin32Backend::CreateEditPeer(TEdit& edit) {
  return std::make_unique<TEditPeer>(edit);
}

std::unique_ptr<TControlPeer> TWin32Backend::CreateComboBoxPeer(TComboBox& comboBox) {
  return std::make_unique<TComboBoxPeer>(comboBox);
}

std::unique_ptr<TControlPeer> TWin32Backend::CreateStatusBarPeer(TStatusBar& statusBar) {
  return std::make_unique<TStatusBarPeer>(statusBar);
}

std::unique_ptr<TControlPeer> TWin32Backend::CreateProgressBarPeer(TProgressBar& progressBar) {
  return std::make_unique<TProgressBarPeer>(progressBar);
}

std::unique_ptr<TControlPeer> TWin32Backend::CreateButtonPeer(TButton& button) {
  return std::make_unique<TPushButtonPeer>(button);
}

std::unique_ptr<TControlPeer> TWin32Backend::CreateCheckBoxPeer(TCheckBox& checkBox) {
  return std::make_unique<TCheckBoxPeer>(checkBox);
}

}  // namespace vcl::win32
