// Message boxes from either thread, the open-file dialog and the style.
// The system headers below need <windows.h> first.
#include "native.h"

#include <commdlg.h>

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

// "Name|pattern|Name|pattern" as the dialog takes it: each part ends with a
// zero, the whole with a second one.
std::wstring DialogFilter(const String& filter) {
  std::wstring result = Wide(filter);
  for (wchar_t& character : result) {
    if (character == L'|') {
      character = L'\0';
    }
  }
  result.push_back(L'\0');
  result.push_back(L'\0');
  return result;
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

}  // namespace vcl::win32

namespace vcl::backend {

int ShowMessageBox(HWND owner, const String& text, const String& caption, unsigned flags) {
  using namespace vcl::win32;
  if (!core::IsMainThread()) {
    return ShowOnWorker(text, caption, flags);
  }
  std::wstring wideText = Wide(text);
  std::wstring wideCaption = Wide(caption);
  TModalScope modal;
  return MessageBoxW(TFormPeer::FindWindowOf(owner), wideText.c_str(), wideCaption.c_str(), flags);
}

bool ExecuteOpenDialog(TOpenDialog& dialog) {
  using namespace vcl::win32;
  constexpr std::size_t kLongestPath = 32768;
  std::wstring fileName(kLongestPath, L'\0');
  std::wstring chosen = Wide(dialog.FileName);
  if (chosen.size() < kLongestPath) {
    chosen.copy(fileName.data(), chosen.size());
  }
  std::wstring filter = DialogFilter(dialog.Filter);
  OPENFILENAMEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = TFormPeer::MainWindow();
  request.lpstrFilter = filter.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = fileName.data();
  request.nMaxFile = static_cast<DWORD>(kLongestPath);
  request.Flags =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  TModalScope modal;
  if (!GetOpenFileNameW(&request)) {
    return false;
  }
  dialog.FileName = FromWide(fileName.c_str());
  return true;
}

// The system's own look is the light one.
bool ApplyStyle(const String& name) {
  return name == u"Light";
}

}  // namespace vcl::backend
