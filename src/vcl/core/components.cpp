/*
 * Keeps the state of components and controls and passes changes on to the native widgets. A
 * control's setter stores the value and calls Changed, which syncs the peer if there is one. The
 * peer comes from the backend through the virtual NewPeer, once the parent form has a peer of its
 * own; until then the control just holds its values. Input from the widget returns through methods
 * such as Click, UserSelect and UserToggle, which lead to the event handlers. Lifetime follows the
 * owner's component list, while the form's control list only says what stands on it.
 */
#include <algorithm>

#include "loop.h"
#include "vcl/backend.h"
#include "vcl/forms.h"

namespace vcl {

TComponent::TComponent(TComponent* Owner) : FOwner(Owner) {
  if (FOwner != nullptr) {
    FOwner->FComponents.push_back(this);
  }
}

// Owned components go first, while this object's list still exists. Leaving the owner's list
// afterwards is what lets the owner's DestroyComponents loop come to an end.
TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner != nullptr) {
    auto& siblings = FOwner->FComponents;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void TComponent::DestroyComponents() {
  // Each component takes itself off this list as it goes.
  while (!FComponents.empty()) {
    // Taken from the back, so the components added last go first. The list is read afresh on each
    // pass because a destructor may delete other components of the same owner.
    delete FComponents.back();
  }
}

TControl::TControl(TComponent* Owner, TForm* Parent) : TComponent(Owner), FParent(Parent) {
  if (FParent != nullptr) {
    FParent->FControls.push_back(this);
  }
}

// A form that dies before its controls sets their FParent to null, so this does not reach into a
// form that is gone.
TControl::~TControl() {
  if (FParent != nullptr) {
    auto& siblings = FParent->FControls;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void TControl::SetBounds(int Left, int Top, int Width, int Height) {
  FLeft = Left, FTop = Top, FWidth = Width, FHeight = Height;
  Changed();
}

void TControl::SetEnabled(bool Value) {
  FEnabled = Value;
  Changed();
}

void TControl::SetVisible(bool Value) {
  FVisible = Value;
  Changed();
}

void TControl::SetTabOrder(int Value) {
  FTabOrder = Value;
  Changed();
}

// Without a peer the change is only stored; the Sync in CreatePeer brings it to the widget later.
void TControl::Changed() {
  if (FPeer) {
    FPeer->Sync();
  }
}

// Called both from a control's constructor and from the form when its window is made. A control
// built before the window gets its peer from the second call, one built after it from the first,
// and the test of FPeer keeps it from being made twice.
void TControl::CreatePeer() {
  if (FParent != nullptr && FParent->Peer() != nullptr && !FPeer) {
    FPeer = NewPeer(core::Backend());
    FPeer->Sync();
  }
}

TSpeedButton::TSpeedButton(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  // Called here and not in TControl's constructor, because a virtual call made while the base is
  // being built would not reach this class's NewPeer. The other controls follow the same pattern.
  CreatePeer();
}

std::unique_ptr<TControlPeer> TSpeedButton::NewPeer(TBackend& Backend) {
  return Backend.CreateSpeedButtonPeer(*this);
}

void TSpeedButton::SetCaption(const String& Value) {
  FCaption = Value;
  Changed();
}

void TSpeedButton::Click() {
  if (Enabled() && Visible() && OnClick) {
    OnClick(this);
  }
}

void TSpeedButton::MouseMove(TShiftState Shift, int X, int Y) {
  if (Enabled() && Visible() && OnMouseMove) {
    OnMouseMove(this, Shift, X, Y);
  }
}

TLabel::TLabel(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  CreatePeer();
}

std::unique_ptr<TControlPeer> TLabel::NewPeer(TBackend& Backend) {
  return Backend.CreateLabelPeer(*this);
}

void TLabel::SetCaption(const String& Value) {
  FCaption = Value;
  Changed();
}

TEdit::TEdit(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  CreatePeer();
}

std::unique_ptr<TControlPeer> TEdit::NewPeer(TBackend& Backend) {
  return Backend.CreateEditPeer(*this);
}

void TEdit::SetText(const String& Value) {
  // The backend calls this as the user types; echoing the same text back to
  // the widget would fight the user's cursor.
  if (FText == Value) {
    return;
  }
  FText = Value;
  Changed();
}

TComboBox::TComboBox(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  CreatePeer();
}

std::unique_ptr<TControlPeer> TComboBox::NewPeer(TBackend& Backend) {
  return Backend.CreateComboBoxPeer(*this);
}

void TComboBox::AddItem(const String& Text) {
  FItems.push_back(Text);
  Changed();
}

// The selection stays with its item: with item 3 selected, deleting item 1 makes the index 2, and
// deleting item 3 itself makes it -1. OnChange is not called, and an index out of range changes
// nothing.
void TComboBox::DeleteItem(int Index) {
  if (Index < 0 || Index >= ItemCount()) {
    return;
  }
  FItems.erase(FItems.begin() + Index);
  if (FItemIndex == Index) {
    FItemIndex = -1;
  } else if (FItemIndex > Index) {
    --FItemIndex;
  }
  Changed();
}

void TComboBox::ClearItems() {
  FItems.clear();
  FItemIndex = -1;
  Changed();
}

// An index outside the list clears the selection (-1). OnChange is left to UserSelect, so a
// selection made by the program does not call the handler.
void TComboBox::SetItemIndex(int Index) {
  FItemIndex = (Index >= 0 && Index < ItemCount()) ? Index : -1;
  Changed();
}

String TComboBox::Text() const {
  return FItemIndex >= 0 ? Item(FItemIndex) : String();
}

void TComboBox::UserSelect(int Index) {
  SetItemIndex(Index);
  if (OnChange) {
    OnChange(this);
  }
}

TStatusBar::TStatusBar(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  CreatePeer();
}

std::unique_ptr<TControlPeer> TStatusBar::NewPeer(TBackend& Backend) {
  return Backend.CreateStatusBarPeer(*this);
}

void TStatusBar::AddPanel(int Width, const String& Text) {
  FPanels.push_back({Width, Text});
  Changed();
}

// The main window sets its panel on every device report, mostly to the text
// it shows already.
void TStatusBar::SetPanelText(int Index, const String& Text) {
  // The cast turns a negative index into a huge one, so at() throws std::out_of_range for it just
  // as for an index past the last panel.
  String& shown = FPanels.at(static_cast<std::size_t>(Index)).Text;
  if (shown == Text) {
    return;
  }
  shown = Text;
  Changed();
}

TProgressBar::TProgressBar(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  CreatePeer();
}

std::unique_ptr<TControlPeer> TProgressBar::NewPeer(TBackend& Backend) {
  return Backend.CreateProgressBarPeer(*this);
}

void TProgressBar::SetRange(int Min, int Max) {
  FMin = Min;
  // A Max below Min is raised to Min, because std::clamp needs ordered bounds. SetRange(10, 5)
  // gives the range 10 to 10 and moves the position to 10.
  FMax = std::max(Min, Max);
  FPosition = std::clamp(FPosition, FMin, FMax);
  Changed();
}

void TProgressBar::SetPosition(int Value) {
  FPosition = std::clamp(Value, FMin, FMax);
  Changed();
}

TButton::TButton(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  CreatePeer();
}

std::unique_ptr<TControlPeer> TButton::NewPeer(TBackend& Backend) {
  return Backend.CreateButtonPeer(*this);
}

void TButton::SetCaption(const String& Value) {
  FCaption = Value;
  Changed();
}

void TButton::Click() {
  if (Enabled() && Visible() && OnClick) {
    OnClick(this);
  }
}

TCheckBox::TCheckBox(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  CreatePeer();
}

std::unique_ptr<TControlPeer> TCheckBox::NewPeer(TBackend& Backend) {
  return Backend.CreateCheckBoxPeer(*this);
}

void TCheckBox::SetCaption(const String& Value) {
  FCaption = Value;
  Changed();
}

void TCheckBox::SetChecked(bool Value) {
  FChecked = Value;
  Changed();
}

void TCheckBox::UserToggle(bool Value) {
  if (!Enabled() || !Visible()) {
    // The widget has already flipped by itself; this sync sets it back to the stored FChecked.
    Changed();
    return;
  }
  SetChecked(Value);
  if (OnClick) {
    OnClick(this);
  }
}

TListView::TListView(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  CreatePeer();
}

std::unique_ptr<TControlPeer> TListView::NewPeer(TBackend& Backend) {
  return Backend.CreateListViewPeer(*this);
}

void TListView::AddColumn(const String& Caption, int Width) {
  FColumns.push_back({Caption, Width});
  Changed();
}

// Equal rows end here, so a caller may pass the full list again and again without a sync each
// time.
void TListView::SetRows(std::vector<TListRow> Rows) {
  if (Rows == FRows) {
    return;
  }
  FRows = std::move(Rows);
  Changed();
}

void TListView::SetRow(int Index, TListRow Row) {
  TListRow& shown = FRows.at(static_cast<std::size_t>(Index));
  if (Row == shown) {
    return;
  }
  shown = std::move(Row);
  // Holds the row's index only during this Sync, so a peer can tell that a single row differs.
  // Back at -1, it does not make a later change of the whole list look like a change of one row.
  FChangedRow = Index;
  Changed();
  FChangedRow = -1;
}

void TListView::UserCheck(int Index, bool Checked) {
  if (!Enabled() || !Visible() || Index < 0 || Index >= RowCount()) {
    // The widget shows the state it is told again.
    Changed();
    return;
  }
  // Stored and synced before OnCheck runs, so the handler already reads the new state.
  FRows[static_cast<std::size_t>(Index)].Checked = Checked;
  Changed();
  if (OnCheck) {
    OnCheck(this, Index);
  }
}

TMemo::TMemo(TComponent* Owner, TForm* Parent) : TControl(Owner, Parent) {
  CreatePeer();
}

std::unique_ptr<TControlPeer> TMemo::NewPeer(TBackend& Backend) {
  return Backend.CreateMemoPeer(*this);
}

void TMemo::SetText(const String& Value) {
  FText = Value;
  Changed();
}

TTimer::TTimer(TComponent* Owner) : TComponent(Owner) {
  core::RegisterTimer(this);
  Schedule();
}

TTimer::~TTimer() {
  core::UnregisterTimer(this);
}

void TTimer::SetInterval(int Milliseconds) {
  FInterval = Milliseconds;
  Schedule();
}

// Enabling a timer that already runs does not restart its wait, whereas SetInterval restarts it
// even for the same value.
void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) {
    return;
  }
  FEnabled = Value;
  Schedule();
}

void TTimer::Fire() {
  if (!FEnabled || FInterval <= 0) {
    return;
  }
  // Scheduled before the handler runs, so a restart inside it holds.
  Schedule();
  if (OnTimer) {
    OnTimer(this);
  }
}

// The wait counts from now and not from the last due time, so delays add up instead of causing a
// burst of calls. With an interval of 100, a timer due at 1000 but fired at 1030 is next due at
// 1130.
void TTimer::Schedule() {
  FDueAt = Clock().Milliseconds() + FInterval;
}

TOpenDialog::TOpenDialog(TComponent* Owner) : TComponent(Owner) {}

bool TOpenDialog::Execute() {
  return core::Backend().ExecuteOpenDialog(*this);
}

}  // namespace vcl
