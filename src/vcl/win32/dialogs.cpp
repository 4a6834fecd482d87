// The open-file dialog, modal over the main form.
// The system headers below need <windows.h> first.
#include "native.h"

#include <commdlg.h>

namespace vcl::win32 {
namespace {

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

bool TWin32Backend::ExecuteOpenDialog(TOpenDialog& dialog) {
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

}  // namespace vcl::win32
