// The platform's debug log, where the window writes the scoreboards' texts.
#pragma once

namespace zarvik {

void WriteDebugOutput(const char* text);

}  // namespace zarvik
