#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console.h"

namespace zarvik::cli {

// The terminal and the arguments are UTF-8 already.
void PrepareConsole(int&, char**&) {}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

std::string LastSocketError() {
  return std::strerror(errno);
}

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  return std::fopen(utf8Path.c_str(), mode);
}

}  // namespace zarvik::cli
