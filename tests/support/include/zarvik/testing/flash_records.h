// What a flash left behind, as the tests of many devices read it: the images
// the simulator stored, the last flash of each device in the history, and the
// commands the simulator logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "zarvik/update/history.h"

namespace zarvik::testing {

// The whole file; empty when it is missing.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path);

// Each device's latest record in the flash history at `history`, by device;
// a history that cannot be read fails the test that asks.
std::map<std::string, update::TFlashRecord> LastFlashes(const std::filesystem::path& history);

// The commands and blocks the simulator's JSON log shows each device received.
std::map<std::string, int> CommandsReceived(std::istream& log);

}  // namespace zarvik::testing
