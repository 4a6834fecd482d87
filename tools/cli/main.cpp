// zarvik-fw: the command-line front end of the updater's core.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "exit_codes.h"

using namespace zarvik::cli;

int main(int argc, char** argv) {
  PrepareConsole(argc, argv);
  const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* bad = std::get_if<TBadArguments>(&parsed)) {
    ReportError(bad->Message + " (see " + bad->Help + ")");
    return kExitBadArguments;
  }
  if (const auto* text = std::get_if<TCommandLineText>(&parsed)) {
    // --help and --version: their text on standard output, status 0.
    std::fputs(text->Text.c_str(), stdout);
    return kExitSuccess;
  }
  InstallInterruptHandler();
  const TCommandLine& line = std::get<TCommandLine>(parsed);
  return line.Run(line);
}
