#include "device_flash.h"

#include "exit_codes.h"
#include "zarvik/protocol/target.h"

namespace zarvik::cli {

using update::TDevicePlace;
using update::TUpdateFailure;

int ExitCodeOf(const TDeviceFlash& device) {
  switch (device.Failure()) {
    case TUpdateFailure::None:
      return kExitSuccess;
    case TUpdateFailure::NoAnswer:
    case TUpdateFailure::WrongKind:
    case TUpdateFailure::NotInUpdateMode:
    case TUpdateFailure::EraseNotAcknowledged:
      return kExitNoAnswer;
    case TUpdateFailure::NoImage:
      return kExitBadImage;
    case TUpdateFailure::Refused:
      return kExitBlockRefused;
    case TUpdateFailure::LinkTimedOut:
    case TUpdateFailure::TooManySends:
    case TUpdateFailure::LeftUpdateMode:
    case TUpdateFailure::StayedInUpdateMode:
    case TUpdateFailure::NotBackInWorkingMode:
      return kExitLinkTimeout;
    case TUpdateFailure::SendFailed:
      return kExitSendFailed;
    case TUpdateFailure::Interrupted:
      return kExitInterrupted;
  }
  return kExitLinkTimeout;
}

std::int64_t ElapsedMilliseconds(const TDeviceFlash& device) {
  return device.ElapsedMicroseconds() / 1000;
}

bool LeftInUpdateMode(const TDeviceFlash& device) {
  return device.Step() != TFlashStep::Flashed && device.Place() != TDevicePlace::Untouched;
}

std::string ResetTarget(const update::TUpdateTarget& target) {
  const TEndpoint& destination = target.Destination;
  return destination.Port == kMainPort ? FormatInetAddr(destination.Address)
                                       : FormatEndpoint(destination);
}

std::optional<std::string> NextStep(const TDeviceFlash& device) {
  if (!LeftInUpdateMode(device)) {
    return std::nullopt;
  }
  const std::string target = ResetTarget(device.Target());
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

}  // namespace zarvik::cli
