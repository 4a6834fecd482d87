#include <io.h>
#include <winsock2.h>
// After winsock2.h: windows.h would otherwise bring in the old winsock.h.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"

namespace zarvik::cli {
namespace {

UINT OriginalOutputCodePage = 0;
void (*InterruptCallback)() = nullptr;

// Windows ends the process once the handler returns from a closed window, a
// logoff or a shutdown; it waits this long first, while the run names the
// devices it leaves in update mode and exits.
constexpr DWORD kClosingGraceMilliseconds = 4000;

extern "C" void OnSignal(int) {
  InterruptCallback();
}

// Ctrl+C stays with the C library's SIGINT, which a command may give back to
// its default for a while; the closing events come only here.
BOOL WINAPI OnConsoleClosing(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  InterruptCallback();
  Sleep(kClosingGraceMilliseconds);
  return TRUE;
}

void RestoreOutputCodePage() {
  SetConsoleOutputCP(OriginalOutputCodePage);
}

std::string ToUtf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);
  return utf8;
}

}  // namespace

// Everything inside speaks UTF-8. The console is told so for the time of the
// run (and given back its own code page after), and the arguments are taken
// from the wide command line, since the narrow one has lost every character
// outside the system's ANSI code page.
void PrepareConsole(int& argc, char**& argv) {
  OriginalOutputCodePage = GetConsoleOutputCP();
  if (OriginalOutputCodePage != 0 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(RestoreOutputCodePage);
  }

  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return;
  }
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(ToUtf8(wide[i]));
  }
  LocalFree(wide);
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

void InstallPlatformInterruptHandler(void (*onInterrupt)()) {
  InterruptCallback = onInterrupt;
  std::signal(SIGINT, OnSignal);
  SetConsoleCtrlHandler(OnConsoleClosing, TRUE);
}

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

TTerminalSize TerminalSize(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (!GetConsoleScreenBufferInfo(handle, &info)) {
    return {};
  }
  return {info.srWindow.Bottom - info.srWindow.Top + 1,
          info.srWindow.Right - info.srWindow.Left + 1};
}

// The firewall lets answers to a broadcast in for a few seconds only, and a
// track's LAN without a gateway is classed as a public network.
std::string_view SilentScanCause() {
  return "  the firewall: a track's network without a gateway is a public network to Windows, "
         "where a program allowed on private networks only hears nothing; allow zarvik-fw "
         "there (readme.txt tells how, with the netsh rules for UDP 1309 and 4309)";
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

// The arguments came from the wide command line: every name is UTF-8.
TCoreFileName::TCoreFileName(const std::string& path) : FName(vcl::FromUtf8(path)) {}

TCoreFileName::~TCoreFileName() = default;

}  // namespace zarvik::cli
