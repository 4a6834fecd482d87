// The tool's exit status: scripts tell the outcomes apart by it.
#pragma once

#include <initializer_list>
#include <string>

#include "zarvik/update/device_update.h"

namespace zarvik::cli {

enum TExitCode : int {
  kExitSuccess = 0,
  kExitBadArguments = 2,
  kExitBadImage = 3,
  kExitNoAnswer = 4,
  kExitBlockRefused = 5,
  kExitLinkTimeout = 6,
  kExitPortInUse = 7,
  kExitSendFailed = 8,
  kExitHistoryUnreadable = 9,
  kExitInterrupted = 130,
};

// "Exit status:" and a line for each of `statuses`, as --help shows them;
// the tool's own help lists them all.
std::string ExitCodeHelp(std::initializer_list<TExitCode> statuses);
std::string ExitCodeHelp();

// The status for what the update engine tells of a device.
int ExitCodeOf(update::TUpdateFailure failure);

}  // namespace zarvik::cli
