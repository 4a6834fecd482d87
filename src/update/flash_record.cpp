/*
 * Turns a finished update into a record for the flash history, naming the device, the image, the
 * outcome and the bytes written.
 */
#include "zarvik/update/flash_record.h"

#include <chrono>

#include "zarvik/protocol/device_kind.h"

namespace zarvik::update {

std::optional<TFlashRecord> FlashRecordOf(const TDeviceUpdate& device, const std::string& imageName,
                                          const std::string& imageSha256) {
  // An update still under way gives no record, nor does one whose elapsed time is zero.
  if (!device.Finished() || device.ElapsedMicroseconds() == 0) {
    return std::nullopt;
  }
  TFlashRecord record;
  // Wall-clock time of this call, as the update's own times come from its port's clock.
  record.UnixSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  record.Device = device.Target().Name;
  record.Kind = std::string(DeviceKindName(device.Target().Kind()));
  record.ImageName = imageName;
  record.ImageSize = device.BytesTotal();
  record.ImageSha256 = imageSha256;
  record.Outcome = StepName(device.Step());
  record.BytesWritten = device.BytesDone();
  return record;
}

}  // namespace zarvik::update
