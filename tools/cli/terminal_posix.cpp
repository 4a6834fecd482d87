#include <unistd.h>

#include "Console.h"

namespace zarvik::cli {

// The terminal and the arguments are UTF-8 already.
void PrepareConsole(int&, char**&) {}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

}  // namespace zarvik::cli
