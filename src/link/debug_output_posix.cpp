#include <cstdio>

#include "debug_output.h"

namespace zarvik {

// Linux has no debugger channel; standard error is where developers look.
void WriteDebugOutput(const char* text) {
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace zarvik
