// The system's debug output, where scoreboard texts are written.
#pragma once

namespace zarvik {

void WriteDebugOutput(const char* text);

}  // namespace zarvik
