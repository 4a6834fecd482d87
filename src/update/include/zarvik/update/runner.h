// Carries a block transfer's actions out and waits for the device's answers in
// the application's message loop, asleep between messages.
#pragma once

#include "zarvik/protocol/wire.h"
#include "zarvik/update/transfer.h"

namespace zarvik::update {

// Longest sleep of one pass of the wait: bounds how late the resend clock and
// the link time-out flag are looked at.
inline constexpr int kWaitBoundMilliseconds = 20;

// What the transfer needs from whoever drives it (the window, the command line).
class TTransferHost {
 public:
  virtual ~TTransferHost() = default;
  virtual void SendBlock(const BlockFrame& frame) = 0;
  virtual void SendReset() = 0;
  virtual void SetProgress(int position) = 0;
  // Starts the link time-out's count anew and clears its flag.
  virtual void RestartLinkTimeout() = 0;
  virtual bool LinkTimedOut() = 0;
  // Nothing may be sent any more (the window has closed).
  virtual bool LinkClosed() = 0;
  virtual void ShowMessage(const TShowMessage& message) = 0;
};

// Runs a started transfer to its end. The device's answers and state reports
// reach it meanwhile through `transfer.BlockResult` and `transfer.StateReport`,
// called from the message handlers that ProcessMessages runs; the driver's own
// link time-out must then be restarted only through RestartLinkTimeout.
TTransferOutcome RunTransfer(TBlockTransfer& transfer, TTransferHost& host);

}  // namespace zarvik::update
