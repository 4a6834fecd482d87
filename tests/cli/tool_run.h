// Runs zarvik-fw as a separate process, the way scripts use it, and keeps
// what it wrote.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zarvik::cli::testing {

struct TToolRun {
  int ExitCode = -1;
  std::string Output;
  std::string Errors;
};

// A started run; Finish waits for it. Output goes to files in `directory`;
// standard input is empty and no terminal, as in a script.
class TToolProcess {
 public:
  TToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& directory);
  pid_t Pid() const { return FPid; }
  std::string OutputSoFar() const;
  std::string ErrorsSoFar() const;
  TToolRun Finish();

 private:
  pid_t FPid = -1;
  std::filesystem::path FOutputPath;
  std::filesystem::path FErrorPath;
};

// Runs zarvik-fw with `arguments` in the calling thread's network namespace.
TToolRun RunTool(const std::vector<std::string>& arguments);

// Runs zarvik-fw on a pseudo-terminal of 24 rows and 100 columns, as a
// technician sees it: Output holds all it wrote there, with its control
// sequences; Errors stays empty.
TToolRun RunToolOnTerminal(const std::vector<std::string>& arguments);

// The ZARVIK_FLASH_HISTORY of every run: a file in a temporary folder of the
// test program.
std::filesystem::path PrivateHistoryFile();

std::string ReadFile(const std::filesystem::path& path);

// The whole text is one JSON value and nothing else.
bool IsJson(const std::string& text);

}  // namespace zarvik::cli::testing
