#include <unistd.h>

#include "Console.h"

namespace zarvik::cli {

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

}  // namespace zarvik::cli
