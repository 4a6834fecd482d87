// The command line's exit status for what the update engine tells of a device.
#pragma once

#include "zarvik/update/device_update.h"

namespace zarvik::cli {

int ExitCodeOf(update::TUpdateFailure failure);

}  // namespace zarvik::cli
