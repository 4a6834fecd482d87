// Where a device's update left it and what brings it back, as commands of
// zarvik-fw: the words both the tool and the track window show.
#pragma once

#include <optional>
#include <string>

#include "zarvik/update/device_update.h"

namespace zarvik::update {

// It may be in update mode: it needs a restart or a new flash.
bool LeftInUpdateMode(const TDeviceUpdate& device);
// Where the device is left and the command that brings it back, when it needs one.
std::optional<std::string> NextStep(const TDeviceUpdate& device);

}  // namespace zarvik::update
