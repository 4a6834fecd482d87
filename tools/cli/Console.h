// The process's side of the terminal: Ctrl+C, whether output goes to a
// terminal, and the one-line error report.
#pragma once

#include <cstdio>
#include <string_view>

namespace zarvik::cli {

// From now on Ctrl+C only raises the flag that the waits look at.
void InstallInterruptHandler();
bool Interrupted();

// Before anything else: UTF-8 arguments and UTF-8 console output on every system.
void PrepareConsole(int& argc, char**& argv);

bool IsTerminal(std::FILE* stream);

// "zarvik-fw: TEXT" on standard error.
void ReportError(std::string_view text);

}  // namespace zarvik::cli
