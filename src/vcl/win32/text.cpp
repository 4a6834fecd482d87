// UTF-16 texts of the class library are the wide API's texts as they stand.
#include <string>

#include "native.h"

namespace vcl::win32 {

std::wstring Wide(const String& text) {
  return std::wstring(text.begin(), text.end());
}

String FromWide(const wchar_t* text) {
  std::wstring_view view(text);
  return String(view.begin(), view.end());
}

String WindowText(::HWND window) {
  int length = GetWindowTextLengthW(window);
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(window, buffer.data(), length + 1);
  buffer.resize(static_cast<std::size_t>(copied));
  return String(buffer.begin(), buffer.end());
}

}  // namespace vcl::win32
