// What the tool says about a device's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output.h"

namespace zarvik::cli {

// "working", "update mode", "console" or "repeater".
std::string_view DeviceState(std::uint16_t stateWord);
// The update-mode number as JSON: null outside the update mode.
TJson UpdateModeJson(std::uint16_t stateWord);
// "update mode 3" in the update mode, else the state.
std::string DescribeState(std::uint16_t stateWord);

}  // namespace zarvik::cli
