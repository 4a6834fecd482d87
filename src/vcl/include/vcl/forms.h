// The application object, forms, controls, timers, dialogs and message boxes:
// only what the updater's window uses. Backends (headless, GTK, Win32) give the
// controls their look; this interface never names a platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vcl/clock.h"
#include "vcl/messages.h"
#include "vcl/system.h"

namespace vcl {

class TObject {
 public:
  virtual ~TObject() = default;
};

enum TShiftStateFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
};
struct TShiftState {
  unsigned Bits = 0;
  bool Contains(TShiftStateFlag flag) const { return (Bits & flag) != 0; }
};

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
// `Key` is a virtual key code ('A'..'Z' for letters); a handler that takes the
// key sets it to 0.
using TKeyEvent = std::function<void(TObject* Sender, unsigned short& Key, TShiftState Shift)>;

class TBackend;      // the window system, installed by the entry point
class TControlPeer;  // a backend's widget behind a control
class TForm;

// Owns its components: deleting an owner deletes what it owns, last first.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  TComponent* Owner() const { return FOwner; }
  String Name;

 protected:
  // Deletes the owned components now, last first; derived destructors call it
  // while their own parts still exist.
  void DestroyComponents();

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

class TControl : public TComponent {
 public:
  // `Parent` is the form that shows the control.
  TControl(TComponent* Owner, TForm* Parent);
  ~TControl() override;

  void SetBounds(int Left, int Top, int Width, int Height);
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int Value);
  TForm* Parent() const { return FParent; }
  TControlPeer* Peer() const { return FPeer.get(); }

 protected:
  // Tells the backend that something visible changed.
  void Changed();
  // Creates the backend's widget when the parent form already has its window;
  // called by each concrete control's constructor, since only then is the
  // control's type complete.
  void CreatePeer();
  // Asks the backend for the widget of this kind of control.
  virtual std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) = 0;

 private:
  friend class TForm;
  TForm* FParent;
  std::unique_ptr<TControlPeer> FPeer;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FEnabled = true;
  bool FVisible = true;
  int FTabOrder = -1;
};

class TSpeedButton : public TControl {
 public:
  TSpeedButton(TComponent* Owner, TForm* Parent);
  // "\r\n" inside a caption breaks it into two lines.
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  TNotifyEvent OnClick;
  TMouseMoveEvent OnMouseMove;
  // What the backend (or a test) calls when the user clicks or moves the mouse;
  // a disabled or hidden button ignores both.
  void Click();
  void MouseMove(TShiftState Shift, int X, int Y);

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  String FCaption;
};

class TLabel : public TControl {
 public:
  TLabel(TComponent* Owner, TForm* Parent);
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  String FCaption;
};

class TEdit : public TControl {
 public:
  TEdit(TComponent* Owner, TForm* Parent);
  const String& Text() const { return FText; }
  void SetText(const String& Value);  // also what the backend calls as the user types

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  String FText;
};

// A drop-down list: the user chooses an item, never types.
class TComboBox : public TControl {
 public:
  TComboBox(TComponent* Owner, TForm* Parent);
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  const String& Item(int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
  void AddItem(const String& Text);
  void DeleteItem(int Index);
  void ClearItems();
  // -1 when nothing is chosen.
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int Index);  // from code: no OnChange
  // The chosen item's text; empty when nothing is chosen.
  String Text() const;
  TNotifyEvent OnChange;
  // What the backend (or a test) calls when the user chooses an item: sets the
  // index, then fires OnChange.
  void UserSelect(int Index);

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  std::vector<String> FItems;
  int FItemIndex = -1;
};

struct TStatusPanel {
  int Width = 50;
  String Text;
};

class TStatusBar : public TControl {
 public:
  TStatusBar(TComponent* Owner, TForm* Parent);
  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  const TStatusPanel& Panel(int Index) const { return FPanels.at(static_cast<std::size_t>(Index)); }
  void AddPanel(int Width, const String& Text);
  void SetPanelText(int Index, const String& Text);

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  std::vector<TStatusPanel> FPanels;
};

class TProgressBar : public TControl {
 public:
  TProgressBar(TComponent* Owner, TForm* Parent);
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  void SetRange(int Min, int Max);
  void SetPosition(int Value);  // held within Min..Max

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  int FMin = 0, FMax = 100, FPosition = 0;
};

// A push button that takes the keyboard focus: Space and Enter click it.
class TButton : public TControl {
 public:
  TButton(TComponent* Owner, TForm* Parent);
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  TNotifyEvent OnClick;
  // What the backend (or a test) calls on a click; a disabled or hidden button ignores it.
  void Click();

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  String FCaption;
};

class TCheckBox : public TControl {
 public:
  TCheckBox(TComponent* Owner, TForm* Parent);
  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);  // from code: no OnClick
  TNotifyEvent OnClick;
  // What the backend (or a test) calls when the user toggles it: sets the
  // state, then fires OnClick; a disabled or hidden box ignores it.
  void UserToggle(bool Value);

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  String FCaption;
  bool FChecked = false;
};

struct TListColumn {
  String Caption;
  int Width = 80;
};
struct TListRow {
  bool Checked = false;
  // Shown paler: the row's news is old.
  bool Greyed = false;
  std::vector<String> Texts;  // one per column
  bool operator==(const TListRow&) const = default;
};

// Rows of text columns with a check box before each row, in the order given.
class TListView : public TControl {
 public:
  TListView(TComponent* Owner, TForm* Parent);
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  const TListColumn& Column(int Index) const {
    return FColumns.at(static_cast<std::size_t>(Index));
  }
  void AddColumn(const String& Caption, int Width);
  int RowCount() const { return static_cast<int>(FRows.size()); }
  const TListRow& Row(int Index) const { return FRows.at(static_cast<std::size_t>(Index)); }
  void SetRows(std::vector<TListRow> Rows);
  // One row of those set, so a list of hundreds follows one row's change cheaply.
  void SetRow(int Index, TListRow Row);
  // While SetRow tells the peer, the row it changed; otherwise -1, as any may have.
  int ChangedRow() const { return FChangedRow; }
  // The row whose check box the user toggled is passed as the index.
  std::function<void(TObject* Sender, int Index)> OnCheck;
  // What the backend (or a test) calls when the user toggles a row's box:
  // sets it, then fires OnCheck; a disabled or hidden list ignores it.
  void UserCheck(int Index, bool Checked);

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  std::vector<TListColumn> FColumns;
  std::vector<TListRow> FRows;
  int FChangedRow = -1;
};

// Read-only text of many lines that the user can select and copy.
class TMemo : public TControl {
 public:
  TMemo(TComponent* Owner, TForm* Parent);
  // "\r\n" breaks lines.
  const String& Text() const { return FText; }
  void SetText(const String& Value);

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  String FText;
};

// A message timer of the main thread; its ticks run inside the message loop.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* Owner);
  ~TTimer() override;
  int Interval() const { return FInterval; }
  void SetInterval(int Milliseconds);
  bool Enabled() const { return FEnabled; }
  // Disabling then enabling starts a full interval anew.
  void SetEnabled(bool Value);
  TNotifyEvent OnTimer;
  // Milliseconds of the clock at which the next tick is due (when enabled).
  std::int64_t DueAt() const { return FDueAt; }
  // Called by the message loop when due; runs OnTimer and schedules the next.
  void Fire();

 private:
  void Schedule();
  int FInterval = 1000;
  bool FEnabled = true;
  std::int64_t FDueAt = 0;
};

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* Owner);
  // "Description|pattern" pairs, as "Файл прошивки|*.bin".
  String Filter;
  String FileName;
  // Shows the dialog (modal); true when the user chose a file.
  bool Execute();
};

struct TMenuItem {
  String Caption;
  TNotifyEvent OnClick;
};

class TForm : public TControl {
 public:
  explicit TForm(TComponent* Owner);
  ~TForm() override;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  int ClientWidth() const { return FClientWidth; }
  int ClientHeight() const { return FClientHeight; }
  void SetClientSize(int Width, int Height);
  HWND Handle() const { return FHandle; }

  TNotifyEvent OnShow;
  TCloseEvent OnClose;
  // Sees each key pressed in the form before its focused control does.
  TKeyEvent OnKeyDown;
  // What the backend calls for a key press; true when OnKeyDown took it.
  bool KeyDown(unsigned short Key, TShiftState Shift);

  // Items of the window's own menu: the system menu on Windows, a menu on a
  // right-click in the window elsewhere.
  void AddWindowMenuItem(const String& Caption, TNotifyEvent OnClick);
  const std::vector<TMenuItem>& WindowMenuItems() const { return FWindowMenuItems; }
  // What the backend (or a test) calls when the user chooses an item.
  void WindowMenuItemClick(int Index);

  // Receives the messages posted to the window (a TMessage*). The base hands
  // them to the form's default handling, which ignores what it does not know.
  virtual void Dispatch(void* Message);
  virtual void DefaultHandler(void* Message);

  void Show();   // first time: creates the window and runs OnShow
  void Close();  // runs OnClose; the main form's close ends Application->Run
  bool Closed() const { return FClosed; }
  // What a backend calls when the window system took the shown form's window
  // away unasked (a kill from outside): the form closes as by Close, whatever
  // OnClose answers, since nothing of it is left to show.
  void WindowDestroyed();

  // Creates the form's own backend window, then its controls' widgets.
  void CreateWindowPeer();

 protected:
  std::unique_ptr<TControlPeer> NewPeer(TBackend& Backend) override;

 private:
  friend class TControl;
  void FinishClose();
  std::vector<TControl*> FControls;
  std::vector<TMenuItem> FWindowMenuItems;
  String FCaption;
  int FClientWidth = 0, FClientHeight = 0;
  HWND FHandle;
  bool FShown = false;
  bool FClosed = false;
};

enum TMessageBoxFlags : unsigned {
  mbOk = 0x0,
  mbYesNo = 0x4,
  mbIconError = 0x10,
  mbIconQuestion = 0x20,
  mbIconInformation = 0x40,
};
enum TMessageBoxResult : int { idOk = 1, idCancel = 2, idYes = 6, idNo = 7 };

// A modal message box. From the main thread it runs a nested loop of the
// window system; from a worker it blocks that thread only. `Owner` 0: no owner.
int MessageBoxA(HWND Owner, const String& Text, const String& Caption, unsigned Flags);

class TApplication : public TComponent {
 public:
  // Makes this the one `Application` and the calling thread the main thread,
  // shown through `Backend`, which must outlive it (see vcl/backend.h).
  explicit TApplication(TBackend& Backend);
  // Shuts down: pending and later synchronised calls return without running,
  // boxes on workers end, live threads get a short while to finish, then the
  // forms are freed.
  ~TApplication() override;

  // The backend is brought up by the constructor already; kept for the
  // entry point's familiar first step.
  void Initialize();
  bool MainFormOnTaskBar = false;
  const String& Title() const { return FTitle; }
  void SetTitle(const String& Value);

  template <class TFormClass>
  void CreateForm(TFormClass*& Reference) {
    Reference = new TFormClass(this);
    AddForm(Reference);
  }

  // Shows the main form and runs the message loop until the main form closes.
  void Run();
  // Handles every pending message, synchronised call and due timer, then returns.
  void ProcessMessages();
  // Sleeps until a message, a timer, a synchronised call or `MaxMilliseconds`
  // arrives, then returns without handling anything. A waiting loop calls it
  // between ProcessMessages passes instead of spinning.
  void WaitForMessages(int MaxMilliseconds);
  // The standard display of an exception (a message box with its text).
  void ShowException(const Exception& E);
  // Ends Run as if the main form had closed: messages posted before this call
  // are still handled, later ones only by a nested loop that is still waiting.
  void Terminate();
  // True once the loop has reached the end requested by Terminate. A nested
  // loop tests it to give up its wait when the application is closing.
  bool Terminated() const;
  TForm* MainForm() const { return FMainForm; }

 private:
  void AddForm(TForm* Form);
  TBackend& FBackend;
  String FTitle;
  TForm* FMainForm = nullptr;
};

// The one application object, made by the program's entry point.
extern TApplication* Application;

class TStyleManager {
 public:
  // Applies a named style ("Light"); where it cannot, says so itself (when
  // `ShowErrorDialog`) and answers false.
  static bool TrySetStyle(const String& Name, bool ShowErrorDialog = true);
};

}  // namespace vcl
