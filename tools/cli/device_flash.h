// One device's whole update inside a run that feeds many at once: update
// mode, erase, block transfer, restart and working mode again. It never waits:
// the run hands it the reports of its own device, and its timers (on the
// application's loop) carry the repeats, the pause and the time-outs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vcl/forms.h"
#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/update/image.h"
#include "zarvik/update/transfer.h"

namespace zarvik::cli {

enum class TFlashStep {
  Queued,       // not started yet
  UpdateMode,   // asking for the update mode
  Erase,        // asking for the erase
  Write,        // block transfer
  Restart,      // waiting for working mode after the restart
  Flashed,      // back in working mode with the new image
  Failed,       //
  Interrupted,  // Ctrl+C: nothing more was sent
};

// "waiting", "entering update mode", ... as shown and written in JSON.
const char* StepName(TFlashStep step);
bool IsActive(TFlashStep step);

struct TDeviceTarget {
  // The address really used; with the port when it is not the kind's own.
  std::string Name;
  // What `zarvik-fw reset --target` needs to restart it.
  std::string ResetTarget;
  TEndpoint Destination;
  bool Scoreboard = false;
  // A scoreboard's boot text, NUL included; one without a name is broadcast
  // to every scoreboard.
  std::string ScoreboardBootText;
  bool UnnamedScoreboard = false;
};

// What every device of a run shares.
struct TDeviceFlashSettings {
  TDataExchangeThread* Link = nullptr;
  // CMD_ENTER_BOOT and the console boot text, for decoders.
  CommandFrame EnterBoot{};
  std::string ConsoleBootText;
  std::int64_t StepTimeoutMilliseconds = 10000;
  // True once nothing may be sent any more (Ctrl+C).
  std::function<bool()> Stopped;
  // The loaded image that every device of the run takes.
  const update::TFirmwareImage* Image = nullptr;
};

class TDeviceFlash;

// Told of every change the technician should see.
class TFlashObserver {
 public:
  virtual ~TFlashObserver() = default;
  virtual void StepChanged(const TDeviceFlash& device) = 0;
  virtual void BytesWritten(const TDeviceFlash& device) = 0;
};

class TDeviceFlash {
 public:
  TDeviceFlash(TDeviceTarget target, const TDeviceFlashSettings& settings,
               TFlashObserver& observer);
  ~TDeviceFlash();
  TDeviceFlash(const TDeviceFlash&) = delete;
  TDeviceFlash& operator=(const TDeviceFlash&) = delete;

  void Start();
  // Reports from this device's address only; `auxiliaryPort`: it was heard on
  // the scoreboards' port.
  void StateReported(std::uint16_t stateWord, bool auxiliaryPort);
  void EraseAcknowledged();
  void BlockResult(std::uint16_t value);
  // Ctrl+C: stops at once, sends nothing more.
  void Interrupt();

  // The pause after a block is over; the run hands over the answers that came
  // meanwhile before it calls EndPause.
  bool PauseOver() const { return FPauseOver; }
  void EndPause();

  const TDeviceTarget& Target() const { return FTarget; }
  TFlashStep Step() const { return FStep; }
  bool Finished() const { return !IsActive(FStep) && FStep != TFlashStep::Queued; }
  int ExitCode() const { return FExitCode; }
  const std::string& Reason() const { return FReason; }
  // Image bytes the device has accepted.
  std::size_t BytesDone() const { return FBytesDone; }
  std::size_t BytesTotal() const;
  // Since Start; frozen when it finished.
  std::int64_t ElapsedMilliseconds() const;
  std::int64_t WriteStartedAt() const { return FWriteStartedAt; }
  // Asked to enter update mode and not seen back in working mode.
  bool LeftInUpdateMode() const;

 private:
  std::optional<std::string> WrongKind(std::uint16_t stateWord, bool auxiliaryPort) const;
  void SetStep(TFlashStep step);
  void Fail(int exitCode, std::string reason);
  void StartStep(TFlashStep step);
  void SendCurrentRequest();
  void SendBootRequest();
  void SendCommand(std::uint16_t command);
  void Send(const void* data, std::size_t length);
  void StepTimerFired();
  void StartTransfer();
  void PerformTransferActions();
  void WaitTimerFired();
  void TransferFinished(update::TTransferOutcome outcome, update::TFailure failure);
  void StopTimers();

  TDeviceTarget FTarget;
  const TDeviceFlashSettings& FSettings;
  TFlashObserver& FObserver;
  TFlashStep FStep = TFlashStep::Queued;
  int FExitCode = 0;
  std::string FReason;

  std::unique_ptr<vcl::TTimer> FStepTimer;   // repeats of a request, and the step's time-out
  std::unique_ptr<vcl::TTimer> FWaitTimer;   // a block's overdue answer: resend and link time-out
  std::unique_ptr<vcl::TTimer> FPauseTimer;  // the pace after an accepted block
  std::int64_t FStepDeadline = 0;
  bool FAwaitingFirstContact = false;

  std::optional<std::uint16_t> FLastStateWord;
  bool FAskedForUpdateMode = false;
  bool FSeenInUpdateMode = false;
  bool FBackInWorkingMode = false;

  update::TBlockTransfer FTransfer;
  bool FPauseOver = false;
  std::int64_t FAliveAt = 0;
  std::int64_t FBlockSentAt = 0;
  std::uint32_t FBlockOffset = 0;
  std::size_t FBytesDone = 0;

  std::int64_t FStartedAt = 0;
  std::int64_t FFinishedAt = 0;
  std::int64_t FWriteStartedAt = 0;
  std::int64_t FResetSentAt = 0;
};

}  // namespace zarvik::cli
