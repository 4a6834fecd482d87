/*
 * Hands each text unchanged to the Windows debugger channel through OutputDebugStringA.
 */
#include <windows.h>

#include "debug_output.h"

namespace zarvik {

void WriteDebugOutput(const char* text) {
  OutputDebugStringA(text);
}

}  // namespace zarvik
