// The settings every front end gives a batch that flashes an image.
#pragma once

#include <cstdint>

#include "zarvik/protocol/boot_settings.h"
#include "zarvik/update/device_update.h"
#include "zarvik/update/image.h"

namespace zarvik::update {

// Update mode asked with `boot`; a block's wait and the device's silence
// bounded as each step's answer is, as a technician who raises the step's
// time-out for a slow radio link expects the transfer to wait as long. The
// image is held, not copied: it must outlive the batch.
TUpdateSettings BatchSettings(
    const TFirmwareImage& image, const TBootSettings& boot = DefaultBootSettings(),
    std::int64_t stepTimeoutMicroseconds = TUpdateSettings{}.StepTimeoutMicroseconds);

}  // namespace zarvik::update
