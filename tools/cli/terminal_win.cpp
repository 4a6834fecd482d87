#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Console.h"

namespace zarvik::cli {
namespace {

UINT OriginalOutputCodePage = 0;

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

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

}  // namespace zarvik::cli
