#include <chrono>

#include "loop.h"
#include "vcl/backend.h"
#include "vcl/forms.h"

namespace vcl {
namespace {

// How long Run sleeps with no timer pending; posts and synchronised calls wake
// it at once, so this only bounds a lost native event.
constexpr std::int64_t kIdleWaitMilliseconds = 500;

// Long enough for a worker to finish its current pass, short enough that
// closing the window still feels immediate.
constexpr std::chrono::milliseconds kThreadEndBound{400};

}  // namespace

TApplication* Application = nullptr;

void WriteDebugLog(const std::string& utf8Text) {
  core::Backend().WriteDebugLog(utf8Text);
}

TApplication::TApplication(TBackend& Backend) : TComponent(nullptr), FBackend(Backend) {
  Application = this;
  core::OpenLoop(FBackend);
  FBackend.Initialize();
}

TApplication::~TApplication() {
  core::ShutDownLoop();
  FBackend.Shutdown();
  core::WaitForAllThreads(kThreadEndBound);
  DestroyComponents();
  if (Application == this) {
    Application = nullptr;
  }
}

void TApplication::Initialize() {}

void TApplication::SetTitle(const String& Value) {
  FTitle = Value;
}

void TApplication::AddForm(TForm* Form) {
  if (FMainForm == nullptr) {
    FMainForm = Form;
  }
}

void TApplication::Run() {
  if (FMainForm != nullptr) {
    FMainForm->Show();
  }
  while (!Terminated()) {
    ProcessMessages();
    if (!Terminated()) {
      WaitForMessages(kIdleWaitMilliseconds);
    }
  }
}

void TApplication::ProcessMessages() {
  core::Guarded([this] { FBackend.PumpEvents(); });
  core::DispatchQueued();
}

void TApplication::WaitForMessages(int MaxMilliseconds) {
  if (core::HasQueued()) {
    return;
  }
  const std::int64_t wait = core::MillisecondsToNextTimer(MaxMilliseconds);
  if (wait <= 0 || Clock().SkipWait(wait)) {
    return;
  }
  FBackend.WaitForEvents(wait);
}

void TApplication::ShowException(const Exception& E) {
  HWND owner = FMainForm != nullptr && !FMainForm->Closed() ? FMainForm->Handle() : 0;
  MessageBoxA(owner, E.Message(), FTitle, mbIconError);
}

void TApplication::Terminate() {
  core::PostQuit();
}

bool TApplication::Terminated() const {
  return core::QuitReached();
}

int MessageBoxA(HWND Owner, const String& Text, const String& Caption, unsigned Flags) {
  return core::Backend().ShowMessageBox(Owner, Text, Caption, Flags);
}

bool TStyleManager::TrySetStyle(const String& Name, bool ShowErrorDialog) {
  if (core::Backend().ApplyStyle(Name)) {
    return true;
  }
  if (ShowErrorDialog) {
    MessageBoxA(0, u"Не удалось применить стиль «" + Name + u"».", u"Ошибка", mbIconError);
  }
  return false;
}

}  // namespace vcl
