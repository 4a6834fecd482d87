#include <io.h>
#include <winsock2.h>

#include <filesystem>

#include "Console.h"

namespace zarvik::cli {

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

std::string LastSocketError() {
  const int code = WSAGetLastError();
  char text[256] = {};
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr) == 0) {
    return "socket error " + std::to_string(code);
  }
  std::string reason = text;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
    reason.pop_back();
  }
  return reason;
}

// The narrow fopen would read the name in the ANSI code page.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  const std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
}

}  // namespace zarvik::cli
