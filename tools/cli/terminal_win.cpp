#include <io.h>

#include "Console.h"

namespace zarvik::cli {

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

}  // namespace zarvik::cli
