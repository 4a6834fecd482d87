#include "debug_output.h"

#include "vcl/system.h"
#include "zarvik/protocol/texts.h"

namespace zarvik {

// Anyone on the network can send such a text, and the debug log is often read
// on a terminal: control bytes go escaped, a Windows-1251 name as UTF-8.
void WriteDebugOutput(const char* text) {
  vcl::WriteDebugLog(EscapeForTerminal(text));
}

}  // namespace zarvik
