// The process's side of the terminal: Ctrl+C, whether output goes to a
// terminal, the platform's error texts, and the one-line error report.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "vcl/system.h"

namespace zarvik::cli {

// From now on Ctrl+C, and whatever else asks the tool to end (SIGTERM, a
// closed terminal: SIGHUP; a closed console window on Windows), only raises
// the flag that the waits look at, so that the devices left in update mode
// are named on the way out.
void InstallInterruptHandler();
bool Interrupted();
// The handler's own part, one per platform.
void InstallPlatformInterruptHandler(void (*onInterrupt)());

// Before anything else: UTF-8 arguments and UTF-8 console output on every system.
void PrepareConsole(int& argc, char**& argv);

bool IsTerminal(std::FILE* stream);

// The rows and columns of the terminal `stream` goes to; 0 when unknown.
struct TTerminalSize {
  int Rows = 0;
  int Columns = 0;
};
TTerminalSize TerminalSize(std::FILE* stream);

// The platform's reason for the last failed socket call on this thread.
std::string LastSocketError();

// The platform's own usual cause of a scan that hears nothing, as a line to
// check; empty where it has none.
std::string_view SilentScanCause();

// The core opens files by UTF-16 names. On Linux a name is bytes, and one
// that is no UTF-8 (Windows-1251, as copied from a Windows share) has no
// UTF-16 spelling: such a file is handed over by the name of a descriptor
// open on it, which lives as long as this object. Elsewhere the name as given.
class TCoreFileName {
 public:
  explicit TCoreFileName(const std::string& path);
  ~TCoreFileName();
  TCoreFileName(const TCoreFileName&) = delete;
  TCoreFileName& operator=(const TCoreFileName&) = delete;
  const vcl::String& Name() const { return FName; }

 private:
  vcl::String FName;
  int FDescriptor = -1;
};

// "zarvik-fw: TEXT", the form of every failure line.
std::string FailureLine(std::string_view text);
// That line on standard error.
void ReportError(std::string_view text);

}  // namespace zarvik::cli
