// The simulator's command line.
#pragma once

#include "device.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvik::devsim {

struct TOptions {
  TSimSettings settings;
  std::vector<TDeviceConfig> devices;
  std::string logFile;
  std::uint64_t seed = 1;
  bool help = false;
  bool version = false;
};

struct TParseResult {
  TOptions options;
  std::string error;  // empty when the command line was good
};

// Settings start from the built-in guard words and boot tokens.
TParseResult ParseOptions(const std::vector<std::string_view>& arguments);
// "KIND@ADDRESS[,KEY=VALUE...]"; an empty error when good.
TDeviceConfig ParseDeviceText(std::string_view deviceText, std::string& error);
const char* HelpText();

}  // namespace zarvik::devsim
