#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Console.h"

namespace zarvik::cli {

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

std::string LastSocketError() {
  return std::strerror(errno);
}

}  // namespace zarvik::cli
