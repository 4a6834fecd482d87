// Why a device's update failed, as values that each front end words. The
// block transfer ends with its own four: Refused, LinkTimedOut, TooManySends
// and LeftUpdateMode.
#pragma once

namespace zarvik::update {

enum class TUpdateFailure {
  None,
  NoAnswer,              // nothing heard from the device
  WrongKind,             // the device answers as another kind
  NotInUpdateMode,       // it answered, but did not enter update mode
  EraseNotAcknowledged,  //
  NoImage,               //
  Refused,               // the device refused a block
  LinkTimedOut,          // no answer and no update-mode report for the link time-out
  TooManySends,          // a block went out kMaxSendsPerBlock times without an answer
  LeftUpdateMode,        // it reported another state than update mode during the transfer
  StayedInUpdateMode,    // it reported update mode after every CMD_RESET
  NotBackInWorkingMode,  // no proof of working mode after CMD_RESET
  SendFailed,            // the platform refused a datagram
  Interrupted,           //
};

}  // namespace zarvik::update
