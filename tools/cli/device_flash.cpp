#include "device_flash.h"

#include "exit_codes.h"

namespace zarvik::cli {

using update::TUpdateFailure;

int ExitCodeOf(TUpdateFailure failure) {
  switch (failure) {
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

}  // namespace zarvik::cli
