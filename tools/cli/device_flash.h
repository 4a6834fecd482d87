// The command line's words for one device of the update engine: its exit
// status, and where it is left with the technician's next step.
#pragma once

#include <cstdint>

#include "zarvik/update/device_update.h"
#include "zarvik/update/next_step.h"

namespace zarvik::cli {

using TDeviceFlash = update::TDeviceUpdate;
using TFlashStep = update::TUpdateStep;
using TFlashObserver = update::TUpdateObserver;
using update::StepName;

int ExitCodeOf(const TDeviceFlash& device);
std::int64_t ElapsedMilliseconds(const TDeviceFlash& device);
using update::LeftInUpdateMode;
using update::ResetTarget;

}  // namespace zarvik::cli
