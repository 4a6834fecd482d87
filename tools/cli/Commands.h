// The subcommands. Each answers the process's exit status (ExitCodes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvik::cli {

// What a device needs to hear before it enters its update mode; the project's
// settings unless a run gives its own.
struct TBootSettings {
  std::uint32_t GuardWord1 = 0;
  std::uint32_t GuardWord2 = 0;
  std::string ConsoleToken;
  std::string ScoreboardToken;
};
TBootSettings DefaultBootSettings();
// Two lower-case letters and four digits, as the devices expect.
bool IsBootToken(const std::string& token);

struct TFlashRequest {
  std::string ImagePath;
  std::vector<std::string> Targets;
  // Set for a scoreboard; the name may be empty.
  std::optional<std::string> ScoreboardName;
  int TimeoutSeconds = 10;
  TBootSettings Boot;
  // Devices fed at once; 1 is one after another.
  int Parallel = 8;
  // "decoders" or "scoreboards": every such device a scan finds.
  std::optional<std::string> All;
  // --all without asking.
  bool Yes = false;
  bool Json = false;
};

int RunScan(int seconds, bool json);
int RunMonitor(bool json);
int RunFlash(const TFlashRequest& request);
int RunReset(const std::string& target);
int RunGpsCalib(const std::string& target, int timeoutSeconds);
int RunImageCheck(const std::string& path);
int RunImageSeal(const std::string& inputPath, const std::string& outputPath);

}  // namespace zarvik::cli
