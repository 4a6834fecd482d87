// The command line's words for one device of the update engine: its exit
// status, and where it is left with the technician's next step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zarvik/update/device_update.h"

namespace zarvik::cli {

using TDeviceFlash = update::TDeviceUpdate;
using TFlashStep = update::TUpdateStep;
using TFlashObserver = update::TUpdateObserver;
using update::StepName;

int ExitCodeOf(const TDeviceFlash& device);
std::int64_t ElapsedMilliseconds(const TDeviceFlash& device);
// It may be in update mode: it needs a restart or a new flash.
bool LeftInUpdateMode(const TDeviceFlash& device);
// Where the device is left and the command that brings it back, when it needs one.
std::optional<std::string> NextStep(const TDeviceFlash& device);
// What `zarvik-fw reset --target` needs to reach it.
std::string ResetTarget(const update::TUpdateTarget& target);

}  // namespace zarvik::cli
