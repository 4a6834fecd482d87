#include <cstdio>
#include <string>

#include "debug_output.h"
#include "zarvik/protocol/texts.h"

namespace zarvik {

// Linux has no debugger channel; standard error is where developers look. It
// is often a terminal, which a device's text must not drive.
void WriteDebugOutput(const char* text) {
  const std::string escaped = EscapeForTerminal(text);
  std::fprintf(stderr, "%s\n", escaped.c_str());
}

}  // namespace zarvik
