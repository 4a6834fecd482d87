// What a running program's window shows, read from outside as a person reads
// it, for the Wine tests' scripts: every child control's text, and every row
// of a list view with its check box. Run under the same Wine server as the
// window, of the same architecture: a list view's rows are read through a
// buffer made in the window's own process, as no system marshals them.
//   zarvik-window-text CAPTION
// Prints UTF-8 lines: "text CLASS\tENABLED\tTEXT" per control (line breaks
// as "\n"), "row N\tCHECKED\tCELL..." per list row (ENABLED and CHECKED are
// 0 or 1); exit status 1 when no window but message boxes has that caption.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kCellCharacters = 512;
constexpr int kColumnsAtMost = 32;

std::string Utf8(const std::wstring& text) {
  std::string escaped;
  for (const wchar_t character : text) {
    if (character == L'\r') {
      continue;
    }
    if (character == L'\n') {
      escaped += "\\n";
      continue;
    }
    const wchar_t one[] = {character, 0};
    char bytes[8];
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, one, 1, bytes, sizeof bytes, nullptr, nullptr);
    escaped.append(bytes, static_cast<std::size_t>(length > 0 ? length : 0));
  }
  return escaped;
}

// Asked of the control itself: the system's copy of another process's window
// text is only its caption at creation for an edit or a status bar.
std::wstring TextOf(HWND window) {
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::vector<wchar_t> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
  SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.back() = 0;
  return text.data();
}

int ColumnCount(HWND list) {
  const auto header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int count =
      header == nullptr ? 0 : static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  return count < 0 ? 0 : (count > kColumnsAtMost ? kColumnsAtMost : count);
}

// The rows of a list view of another process, read into a buffer made there.
void PrintRows(HWND list) {
  DWORD processId = 0;
  GetWindowThreadProcessId(list, &processId);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
  if (process == nullptr) {
    std::printf("error cannot open the list's process\n");
    return;
  }
  const SIZE_T size = sizeof(LVITEMW) + kCellCharacters * sizeof(wchar_t);
  auto* remote = static_cast<char*>(
      VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  const int columns = ColumnCount(list);
  for (int row = 0; row < rows && remote != nullptr; ++row) {
    const auto state =
        SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK);
    std::string line = "row " + std::to_string(row) + "\t" +
                       (((state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? "1" : "0");
    for (int column = 0; column < columns; ++column) {
      LVITEMW item{};
      item.iSubItem = column;
      item.cchTextMax = kCellCharacters;
      item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
      wchar_t cell[kCellCharacters] = {};
      SIZE_T moved = 0;
      WriteProcessMemory(process, remote, &item, sizeof item, &moved);
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(remote));
      ReadProcessMemory(process, remote + sizeof(LVITEMW), cell, sizeof cell - sizeof(wchar_t),
                        &moved);
      line += '\t';
      line += Utf8(cell);
    }
    std::printf("%s\n", line.c_str());
  }
  if (remote != nullptr) {
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
}

BOOL CALLBACK PrintChild(HWND child, LPARAM /*unused*/) {
  wchar_t className[64] = {};
  GetClassNameW(child, className, 64);
  std::printf("text %s\t%d\t%s\n", Utf8(className).c_str(), IsWindowEnabled(child) ? 1 : 0,
              Utf8(TextOf(child)).c_str());
  if (std::wstring(className) == WC_LISTVIEWW) {
    PrintRows(child);
  }
  return TRUE;
}

bool IsDialogBox(HWND window) {
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  return std::wstring(className) == L"#32770";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zarvik-window-text CAPTION\n");
    return 2;
  }
  // A message box may carry its window's caption.
  HWND window = nullptr;
  do {
    window = FindWindowExW(nullptr, window, nullptr, argv[1]);
  } while (window != nullptr && IsDialogBox(window));
  if (window == nullptr) {
    std::fprintf(stderr, "zarvik-window-text: no window captioned so\n");
    return 1;
  }
  EnumChildWindows(window, PrintChild, 0);
  std::fflush(stdout);
  return 0;
}
