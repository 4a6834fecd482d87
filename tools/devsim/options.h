// The simulator's command line.
#pragma once

#include "device.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvik::devsim {

struct TOptions {
  TSimSettings Settings;
  std::vector<TDeviceConfig> Devices;
  std::string LogFile;
  std::uint64_t Seed = 1;
  bool Help = false;
  bool Version = false;
};

struct TParseResult {
  TOptions Options;
  std::string Error;  // empty when the command line was good
};

// Settings start from the built-in guard words and boot tokens.
TParseResult ParseOptions(const std::vector<std::string_view>& arguments);
// "KIND@ADDRESS[,KEY=VALUE...]"; an empty error when good.
TDeviceConfig ParseDeviceText(std::string_view deviceText, std::string& error);
const char* HelpText();

}  // namespace zarvik::devsim
