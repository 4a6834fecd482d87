// The native side of the message loop: the core sleeps here until the window
// system or another thread has something for it, and modal loops of the system
// keep the core's queue and timers going.
// The system headers below need <windows.h> first.
#include "native.h"

#include <commctrl.h>

#include <atomic>

#include "vcl/backends.h"

// Outside our namespace, where HWND is the system's handle.
static const HWND kMessageOnlyParent = HWND_MESSAGE;

namespace vcl::win32 {
namespace {

constexpr wchar_t kWakeClass[] = L"ZarvikWake";
constexpr UINT kWakeMessage = WM_APP;
constexpr UINT_PTR kTimerId = 1;
// How long a modal loop may go without looking at the core's queue.
constexpr std::int64_t kLongestModalWait = 1000;

// Set by Wake from any thread. Left open after Shutdown, as a worker that
// outlives the loop may still call Wake.
HANDLE gWakeEvent = nullptr;
// A message-only window of the main thread: a post to it wakes the system's
// own modal loops, which wait for messages only.
::HWND gWakeWindow = nullptr;
std::atomic<bool> gWakePosted{false};
int gModalDepth = 0;
TModalScope* gSystemModal = nullptr;

void ArmModalTimer() {
  auto due = core::MillisecondsToNextTimer(kLongestModalWait);
  SetTimer(gWakeWindow, kTimerId, static_cast<UINT>(due > 0 ? due : 1), nullptr);
}

LRESULT CALLBACK WakeProcedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kWakeMessage && message != WM_TIMER) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (message == kWakeMessage) {
    gWakePosted.store(false);
  }
  if (gModalDepth > 0) {
    RunEvent([] { core::DispatchQueued(); });
    ArmModalTimer();
  }
  return 0;
}

void CreateWakeWindow() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WakeProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWakeClass;
  RegisterClassExW(&windowClass);
  gWakeWindow = CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, kMessageOnlyParent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
}

// A letter pressed in a form goes to the form first, with its modifiers.
bool IsFormShortCut(TFormPeer& form, const MSG& message) {
  if ((message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) || message.wParam < 'A' ||
      message.wParam > 'Z') {
    return false;
  }
  TShiftState shift;
  shift.Bits |= GetKeyState(VK_CONTROL) < 0 ? ssCtrl : 0u;
  shift.Bits |= GetKeyState(VK_SHIFT) < 0 ? ssShift : 0u;
  shift.Bits |= GetKeyState(VK_MENU) < 0 ? ssAlt : 0u;
  bool taken = false;
  RunEvent(
      [&] { taken = form.Form().KeyDown(static_cast<unsigned short>(message.wParam), shift); });
  return taken;
}

// Tab and arrow keys inside our forms.
bool IsFormKey(MSG& message) {
  ::HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  TFormPeer* form = TFormPeer::OfWindow(root);
  return form != nullptr && (IsFormShortCut(*form, message) || IsDialogMessageW(root, &message));
}

}  // namespace

TModalScope::TModalScope() {
  if (++gModalDepth == 1) {
    ArmModalTimer();
  }
}

TModalScope::~TModalScope() {
  if (--gModalDepth == 0) {
    KillTimer(gWakeWindow, kTimerId);
  }
}

// Moving or sizing a window and its menus run the system's own loops inside
// DispatchMessage, which the core's wait never sees return.
void SystemModalLoopEntered() {
  if (gSystemModal == nullptr) {
    gSystemModal = new TModalScope;
  }
}

void SystemModalLoopLeft() {
  delete gSystemModal;
  gSystemModal = nullptr;
}

TBackend& Backend() {
  // Never destroyed: workers that outlive the application may still wake it.
  static TWin32Backend* backend = new TWin32Backend;
  return *backend;
}

void TWin32Backend::Initialize() {
  if (!gWakeEvent) {
    gWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                                       ICC_PROGRESS_CLASS | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterFormClass();
    CreateWakeWindow();
  }
  AllowWorkerBoxes();
}

void TWin32Backend::Shutdown() {
  EndWorkerBoxes();
}

void TWin32Backend::PumpEvents() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!IsFormKey(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void TWin32Backend::WaitForEvents(std::int64_t maxMilliseconds) {
  DWORD timeout = maxMilliseconds <= 0              ? 0
                  : maxMilliseconds >= INFINITE - 1 ? INFINITE - 1
                                                    : static_cast<DWORD>(maxMilliseconds);
  MsgWaitForMultipleObjectsEx(1, &gWakeEvent, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void TWin32Backend::Wake() {
  if (!gWakeEvent) {
    return;
  }
  SetEvent(gWakeEvent);
  // One wake message at a time is enough for a modal loop to look at the queue.
  if (!gWakePosted.exchange(true)) {
    PostMessageW(gWakeWindow, kWakeMessage, 0, 0);
  }
}

}  // namespace vcl::win32
