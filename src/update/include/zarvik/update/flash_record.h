// The flash history's record of a device whose update has ended.
#pragma once

#include <optional>
#include <string>

#include "zarvik/update/device_update.h"
#include "zarvik/update/history.h"

namespace zarvik::update {

// Nothing for a device that was never started.
std::optional<TFlashRecord> FlashRecordOf(const TDeviceUpdate& device, const std::string& imageName,
                                          const std::string& imageSha256);

}  // namespace zarvik::update
