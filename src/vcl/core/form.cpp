/*
 * Takes a form from its registered message handle through showing and closing to its destruction.
 * The handle exists from construction on, the window only from the first Show, which also gives
 * the controls already on the form their peers. Close and WindowDestroyed both ask OnClose and end
 * in FinishClose, which hides the form and, for the main form, ends the application.
 */
#include "loop.h"
#include "vcl/backend.h"
#include "vcl/forms.h"

namespace vcl {

TForm::TForm(TComponent* Owner)
    : TControl(Owner, nullptr),
      FHandle(core::RegisterWindow([this](TMessage& message) { Dispatch(&message); })) {
  // Hidden until shown, as a form is.
  SetVisible(false);
}

TForm::~TForm() {
  // From here on a post to this window is dropped, also one already queued.
  core::UnregisterWindow(FHandle);
  // Has to run here and not in the base destructor: the owned controls take themselves off
  // FControls, which is gone once this destructor is done.
  DestroyComponents();
  // Those still listed have another owner and outlive the form.
  for (TControl* control : FControls) {
    control->FParent = nullptr;
  }
}

void TForm::SetCaption(const String& Value) {
  FCaption = Value;
  Changed();
}

void TForm::SetClientSize(int Width, int Height) {
  FClientWidth = Width;
  FClientHeight = Height;
  Changed();
}

void TForm::Dispatch(void* Message) {
  DefaultHandler(Message);
}

void TForm::DefaultHandler(void* Message) {
  static_cast<TMessage*>(Message)->Result = 0;
}

void TForm::Show() {
  if (FShown) {
    return;
  }
  // Closing hides the form and keeps its peer, so a later Show uses the same window.
  if (Peer() == nullptr) {
    CreateWindowPeer();
  }
  FShown = true;
  FClosed = false;
  SetVisible(true);
  if (OnShow) {
    OnShow(this);
  }
}

void TForm::Close() {
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) {
    OnClose(this, action);
  }
  if (action == TCloseAction::caNone) {
    return;
  }
  FinishClose();
}

void TForm::WindowDestroyed() {
  if (!FShown) {
    return;
  }
  // OnClose is still called, but its action is not looked at: unlike in Close, caNone cannot keep
  // the form open.
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) {
    OnClose(this, action);
  }
  FinishClose();
}

// The end of a close: the main form's ends the application's loop.
void TForm::FinishClose() {
  FShown = false;
  FClosed = true;
  SetVisible(false);
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
  }
}

// The handler sets Key to 0 to say that it used the key, and only then is the result true. A key
// that is 0 from the start is turned away, so it cannot pass for a used one.
bool TForm::KeyDown(unsigned short Key, TShiftState Shift) {
  if (!OnKeyDown || Key == 0) {
    return false;
  }
  OnKeyDown(this, Key, Shift);
  return Key == 0;
}

void TForm::AddWindowMenuItem(const String& Caption, TNotifyEvent OnClick) {
  FWindowMenuItems.push_back({Caption, std::move(OnClick)});
  Changed();
}

void TForm::WindowMenuItemClick(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FWindowMenuItems.size()) || !Enabled()) {
    return;
  }
  // A copy: the handler may add items.
  const TNotifyEvent handler = FWindowMenuItems[static_cast<std::size_t>(Index)].OnClick;
  if (handler) {
    handler(this);
  }
}

std::unique_ptr<TControlPeer> TForm::NewPeer(TBackend& Backend) {
  return Backend.CreateFormPeer(*this);
}

void TForm::CreateWindowPeer() {
  if (Peer() != nullptr) {
    return;
  }
  FPeer = NewPeer(core::Backend());
  FPeer->Sync();
  // The form's own peer must be in place first, since a control's CreatePeer does nothing while
  // its parent has none.
  for (TControl* control : FControls) {
    control->CreatePeer();
  }
}

}  // namespace vcl
