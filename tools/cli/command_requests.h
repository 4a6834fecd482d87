// What each subcommand is asked to do. Each run answers the process's exit
// status (exit_codes.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "zarvik/protocol/boot_settings.h"

namespace zarvik::cli {

struct TFlashRequest {
  std::string ImagePath;
  std::vector<std::string> Targets;
  // Set for a scoreboard; the name may be empty.
  std::optional<std::string> ScoreboardName;
  int TimeoutSeconds = 10;
  // The project's settings unless the run gives its own.
  TBootSettings Boot;
  // Devices fed at once; 1 is one after another.
  int Parallel = 8;
  // One device of each kind first, the rest once it is proven back.
  bool Canary = false;
  // No further device starts after this many failures (0: no limit).
  int MaxFailures = 0;
  // "decoders" or "scoreboards": every such device a scan finds.
  std::optional<std::string> All;
  // --all without asking.
  bool Yes = false;
  // The adapters probed and broadcast on, by name or own address; every one when empty.
  std::vector<std::string> Interfaces;
  TOutputOptions Output;
};

struct TServiceRequest {
  std::string Target;
  int TimeoutSeconds = 10;
  // reset: whether to wait until the device is heard in working mode again.
  bool Wait = true;
  TOutputOptions Output;
};

struct TSealRequest {
  std::string InputPath;
  std::string OutputPath;
  // Seal an input that already passes the check.
  bool Force = false;
  TOutputOptions Output;
};

struct THistoryRequest {
  // Only these devices; every device when empty.
  std::vector<std::string> Targets;
  TOutputOptions Output;
};

}  // namespace zarvik::cli
