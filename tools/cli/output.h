// Where the tool's words go, the same for every subcommand: results on
// standard output (a table, lines, or JSON with --json), progress and
// diagnostics on standard error, each failure once on standard error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zarvik::cli {

// In the order the fields are added, as the README shows them.
using TJson = nlohmann::ordered_json;

// The options every subcommand takes, before or after its name.
struct TOutputOptions {
  bool Json = false;     // results as JSON (one document, or one a line for streams)
  bool Verbose = false;  // each datagram sent and received on standard error
  bool Quiet = false;    // no progress; results and failures still
};

// One line of the result on standard output, flushed so that a pipe sees it.
void PrintResult(std::string_view line);
// One line of progress on standard error, unless quiet.
void PrintProgress(const TOutputOptions& output, std::string_view line);

// What to add to the failure line of a device that a failure or Ctrl+C left
// in its update mode (after "; "): that it is, and how to restart it.
std::string UpdateModeHint(std::string_view target);

// A name from outside (a file's, a device's) as a line shows it: a control
// byte, and a byte that is no part of a UTF-8 character (a Windows-1251 file
// name), is written \xNN, so the terminal is given neither.
std::string ShownName(std::string_view name);
std::string ShownPath(const std::filesystem::path& path);

// A JSON document on one line: a byte that is no part of a UTF-8 character
// is written as U+FFFD, so the line is JSON whatever a device or a file name
// holds.
std::string JsonText(const TJson& json);

}  // namespace zarvik::cli
