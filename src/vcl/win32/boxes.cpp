// Message boxes from either thread.
#include "native.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace vcl::win32 {
namespace {

// Workers that are inside a message box, so that the end of the program can
// close those boxes instead of waiting for the operator.
struct TWorkerBoxes {
  std::mutex Lock;
  std::condition_variable Changed;
  std::multiset<DWORD> Threads;
  bool Ending = false;
};

TWorkerBoxes& WorkerBoxes() {
  static TWorkerBoxes boxes;
  return boxes;
}

BOOL CALLBACK CloseDialogWindow(::HWND window, LPARAM) {
  wchar_t className[16];
  // "#32770" is the class of the system's dialog boxes, message boxes among them.
  if (GetClassNameW(window, className, 16) && lstrcmpW(className, L"#32770") == 0) {
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

int ShowOnWorker(const String& text, const String& caption, unsigned flags) {
  TWorkerBoxes& boxes = WorkerBoxes();
  DWORD thread = GetCurrentThreadId();
  {
    std::lock_guard guard(boxes.Lock);
    if (boxes.Ending) {
      return idCancel;
    }
    boxes.Threads.insert(thread);
  }
  std::wstring wideText = Wide(text);
  std::wstring wideCaption = Wide(caption);
  int result = MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), flags);
  std::lock_guard guard(boxes.Lock);
  boxes.Threads.erase(boxes.Threads.find(thread));
  boxes.Changed.notify_all();
  return boxes.Ending ? idCancel : result;
}

}  // namespace

void AllowWorkerBoxes() {
  TWorkerBoxes& boxes = WorkerBoxes();
  std::lock_guard guard(boxes.Lock);
  boxes.Ending = false;
}

void EndWorkerBoxes() {
  TWorkerBoxes& boxes = WorkerBoxes();
  std::unique_lock guard(boxes.Lock);
  boxes.Ending = true;
  // A box may be about to open when this runs; look again until every one has
  // gone, but never hold the end of the program for long.
  constexpr auto kLookAgain = std::chrono::milliseconds(20);
  constexpr int kMostLooks = 100;
  for (int look = 0; look < kMostLooks && !boxes.Threads.empty(); ++look) {
    for (DWORD thread : boxes.Threads) {
      EnumThreadWindows(thread, CloseDialogWindow, 0);
    }
    boxes.Changed.wait_for(guard, kLookAgain);
  }
}

int TWin32Backend::ShowMessageBox(HWND owner, const String& text, const String& caption,
                                  unsigned flags) {
  if (!core::IsMainThread()) {
    return ShowOnWorker(text, caption, flags);
  }
  std::wstring wideText = Wide(text);
  std::wstring wideCaption = Wide(caption);
  TModalScope modal;
  return MessageBoxW(TFormPeer::FindWindowOf(owner), wideText.c_str(), wideCaption.c_str(), flags);
}
}  // namespace vcl::win32
