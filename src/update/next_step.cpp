// Where a device's update left it and the technician's next step, in the
// words of zarvik-fw, which every front end shows.
#include "zarvik/update/next_step.h"

#include "zarvik/protocol/target.h"

namespace zarvik::update {

bool LeftInUpdateMode(const TDeviceUpdate& device) {
  return device.Step() != TUpdateStep::Flashed && device.Place() != TDevicePlace::Untouched;
}

std::optional<std::string> NextStep(const TDeviceUpdate& device) {
  if (!LeftInUpdateMode(device)) {
    return std::nullopt;
  }
  const std::string target = TargetName(device.Target().Destination);
  switch (device.Place()) {
    case TDevicePlace::PartialImage:
      return "the device is left in update mode and may hold part of the image; flash it again "
             "with: zarvik-fw flash IMAGE " +
             std::string(device.Target().Scoreboard ? "--scoreboard [NAME] " : "") + "--target " +
             target;
    case TDevicePlace::NotRestarted:
      return "the device holds the whole image but may still be in update mode; restart it "
             "with: zarvik-fw reset --target " +
             target;
    case TDevicePlace::ImageNotTaken:
      return "the device took every block but answers in update mode after every restart, as a "
             "device does whose image does not check (a reboot during the transfer leaves a "
             "hole); flash it again with: zarvik-fw flash IMAGE " +
             std::string(device.Target().Scoreboard ? "--scoreboard [NAME] " : "") + "--target " +
             target;
    case TDevicePlace::InUpdateMode:
    case TDevicePlace::Untouched:
      break;
  }
  return "the device may be left in update mode; restart it with: zarvik-fw reset --target " +
         target;
}

}  // namespace zarvik::update
