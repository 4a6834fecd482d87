// The tool's command line on CLI11: the tool's own options here, each
// subcommand's options and callback in commands/. No I/O: the fuzzer parses
// as the tool does.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "command_requests.h"
#include "zarvik/host/discovery.h"

namespace zarvik::cli {

// What the options fill in; the chosen subcommand's callback sets Run.
struct TCommandLine {
  int (*Run)(const TCommandLine& line) = nullptr;
  TOutputOptions Output;
  TBootSettings Boot = DefaultBootSettings();
  int ScanSeconds = kScanSeconds;
  // scan's and monitor's --interface.
  std::vector<std::string> Interfaces;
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
  // "zarvik-fw flash --help": the help of the subcommand the words chose.
  std::string Help;
};

// `arguments` without the program's name.
std::variant<TCommandLine, TCommandLineText, TBadArguments> ParseCommandLine(
    const std::vector<std::string>& arguments);

}  // namespace zarvik::cli
