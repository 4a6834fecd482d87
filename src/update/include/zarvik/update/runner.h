// Carries a block transfer's actions out and waits for the device's answers in
// the application's message loop, asleep until the next message, timer or
// deadline of the transfer.
#pragma once

#include "zarvik/protocol/wire.h"
#include "zarvik/update/transfer.h"

namespace zarvik::update {

// What the transfer needs from whoever drives it (the window, the command line).
class TTransferHost {
 public:
  virtual ~TTransferHost() = default;
  virtual void SendBlock(const BlockFrame& frame) = 0;
  virtual void SendReset() = 0;
  virtual void SetProgress(int position) = 0;
  // Starts the link time-out's count anew and clears its flag. The count must
  // run on a timer of the message loop, whose firing ends the wait.
  virtual void RestartLinkTimeout() = 0;
  virtual bool LinkTimedOut() = 0;
  // Nothing may be sent any more (the window has closed).
  virtual bool LinkClosed() = 0;
  // When the link's latest datagram came in (vcl::Clock's microseconds). The
  // pause after an accepted block counts from there, so the time the answer
  // took to be handled does not stretch the device's pace.
  virtual std::int64_t LastArrivalMicroseconds() = 0;
  virtual void ShowMessage(const TShowMessage& message) = 0;
};

// Runs a started transfer to its end. The device's answers and state reports
// reach it meanwhile through `transfer.BlockResult` and `transfer.StateReport`,
// called from the message handlers that ProcessMessages runs; the driver's own
// link time-out must then be restarted only through RestartLinkTimeout.
TTransferOutcome RunTransfer(TBlockTransfer& transfer, TTransferHost& host);

}  // namespace zarvik::update
