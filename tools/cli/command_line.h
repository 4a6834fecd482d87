// The tool's command line: its subcommands and options, defined once, and
// what a command line asks for. No I/O: the fuzzer runs it as the tool does.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "commands.h"

namespace zarvik::cli {

enum class TCommand { Scan, Monitor, Flash, Reset, GpsCalib, ImageCheck, ImageSeal, History };

// The chosen subcommand and the requests, each with the output options and
// the update-mode settings of the run filled in.
struct TCommandLine {
  TCommand Command = TCommand::Scan;
  TOutputOptions Output;
  int ScanSeconds = 3;
  TFlashRequest Flash;
  TServiceRequest Reset;
  TServiceRequest Gps;
  std::string ImagePath;  // image check
  TSealRequest Seal;
  THistoryRequest History;
};

// What --help or --version asks to print on standard output.
struct TCommandLineText {
  std::string Text;
};

// Why the arguments are bad: one line, in the tool's words.
struct TBadArguments {
  std::string Message;
};

// `arguments` without the program's name.
std::variant<TCommandLine, TCommandLineText, TBadArguments> ParseCommandLine(
    const std::vector<std::string>& arguments);

// `arguments` in the order the parser is given them (arguments.h).
std::variant<std::vector<std::string>, std::string> CanonicalCommandLine(
    const std::vector<std::string>& arguments);

}  // namespace zarvik::cli
