// zarvik-fw: the command-line front end of the updater's core.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"

namespace {

using namespace zarvik::cli;

// Hands each subcommand its own part of the parsed line and passes its exit status on to main.
// With no default, a compiler that checks enum switches can name a command left out here.
int Run(const TCommandLine& line) {
  switch (line.Command) {
    case TCommand::Scan:
      return RunScan(line.ScanSeconds, line.Output);
    case TCommand::Monitor:
      return RunMonitor(line.Output);
    case TCommand::Flash:
      return RunFlash(line.Flash);
    case TCommand::Reset:
      return RunReset(line.Reset);
    case TCommand::GpsCalib:
      return RunGpsCalib(line.Gps);
    case TCommand::ImageCheck:
      return RunImageCheck(line.ImagePath, line.Output);
    case TCommand::ImageSeal:
      return RunImageSeal(line.Seal);
    case TCommand::History:
      return RunHistory(line.History);
  }
  return kExitBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole(argc, argv);
  // Skips argv[0], the program's name: "zarvik-fw image check a.bin" gives three strings.
  const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // Errors and plain texts leave main before std::get below, which would throw on either of them.
  if (const auto* bad = std::get_if<TBadArguments>(&parsed)) {
    ReportError(bad->Message + " (see zarvik-fw --help)");
    return kExitBadArguments;
  }
  if (const auto* text = std::get_if<TCommandLineText>(&parsed)) {
    // --help and --version: their text on standard output, status 0.
    std::fputs(text->Text.c_str(), stdout);
    return kExitSuccess;
  }
  // Only a command that is about to run needs it; help and bad arguments have returned by now.
  InstallInterruptHandler();
  return Run(std::get<TCommandLine>(parsed));
}
