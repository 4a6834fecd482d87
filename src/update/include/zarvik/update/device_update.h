// One device's update: update mode (with its repeats), the erase pinned to the
// device, the block transfer, the restart and its proof. It never waits: its
// batch (update_batch.h) hands it the device's reports and the ticks it asked
// for, whichever loop dispatches them.
//
// Reports carry no sequence number, so a report may be old. After CMD_RESET
// the device is asked for its state at short intervals, and only its answers
// decide (restart_proof.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/endpoint.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/failure.h"
#include "zarvik/update/kind_watch.h"
#include "zarvik/update/restart_proof.h"
#include "zarvik/update/transfer.h"
#include "zarvik/update/update_port.h"

namespace zarvik::update {

enum class TUpdateStep {
  Queued,       // not started yet
  UpdateMode,   // asking for the update mode
  Erase,        // asking for the erase
  Write,        // block transfer
  Restart,      // CMD_RESET sent, waiting for the proof of working mode
  Flashed,      // back in working mode with the new image
  Written,      // every block accepted and CMD_RESET sent; no proof awaited
  Failed,       //
  Interrupted,  // stopped from outside: nothing more was sent
};

// "waiting", "entering update mode", ... as shown and written in JSON.
const char* StepName(TUpdateStep step);
bool IsActive(TUpdateStep step);

// Where the device may be when its update ends, and so what it needs next.
enum class TDevicePlace {
  Untouched,     // nothing that changes it went out, or it is back in working mode
  InUpdateMode,  // it may be in update mode with its old image: a restart brings it back
  PartialImage,  // it may hold part of an image after the erase: it needs flashing again
  NotRestarted,  // it holds the whole image, its restart is not proven
  // It holds the whole image and answers in update mode after every restart,
  // as a device does whose image does not check: it needs flashing again.
  ImageNotTaken,
};

struct TUpdateTarget {
  // As the technician named it (an address, with the port when not the kind's own).
  std::string Name;
  TEndpoint Destination;
  // One that takes an image.
  TDeviceKind Kind = TDeviceKind::Decoder;
  // For a kind that boots as a scoreboard, its boot text, NUL included;
  // without a name it reaches every scoreboard that hears the broadcast.
  std::string ScoreboardBootText;
};

// What every device of a batch shares.
struct TUpdateSettings {
  // CMD_ENTER_BOOT and the console boot text, for decoders.
  CommandFrame EnterBoot{};
  std::string ConsoleBootText;
  std::int64_t StepTimeoutMicroseconds = 10'000'000;
  // The least silence that ends a block's wait.
  std::int64_t LinkTimeoutMicroseconds = kLinkTimeoutMicroseconds;
  // A block not accepted this long after its first send fails the update;
  // without it only the transfer's own bounds apply.
  std::optional<std::int64_t> BlockTimeoutMicroseconds;
  std::span<const std::uint8_t> ImageBuffer;
  std::int32_t ImageSize = 0;
  // At most this many devices at a time.
  int Parallel = 1;
  // A rollout in waves: one device of each kind first, the rest of that kind
  // only once it is proven back; a first device that fails starts no other.
  bool OneOfEachKindFirst = false;
  // After this many failed devices no further device starts (0: no limit).
  int MaxFailures = 0;
  // False: the update ends once CMD_RESET is sent (the window's procedure).
  bool AwaitWorkingMode = true;
  // True: the operator has asked for the update mode, and the update begins
  // with its erase, sent once and awaited without end (the window's procedure:
  // the operator erases again).
  bool BeginAtErase = false;
};

class TDeviceUpdate;

// Told of every change a front end shows.
class TUpdateObserver {
 public:
  virtual ~TUpdateObserver() = default;
  virtual void StepChanged(const TDeviceUpdate& device) { (void)device; }
  virtual void BytesWritten(const TDeviceUpdate& device) { (void)device; }
  virtual void ProgressChanged(const TDeviceUpdate& device, int position) {
    (void)device;
    (void)position;
  }
  // The link time-out's count began again for this device.
  virtual void LinkAlive(const TDeviceUpdate& device) { (void)device; }
  // A scoreboard outside the targets entered update mode during the run and
  // is being restarted.
  virtual void OtherScoreboardRestarting(const TEndpoint& scoreboard) { (void)scoreboard; }
};

class TDeviceUpdate {
 public:
  TDeviceUpdate(TUpdateTarget target, const TUpdateSettings& settings, TUpdatePort& port,
                TUpdateObserver& observer);

  // The whole update, from the update-mode request on (or from the erase).
  void Start();
  // An erase that waits for its acknowledgement goes out again.
  void EraseAgain();
  // A report of this device's address.
  void Report(const TDeviceReport& report);
  void Tick(std::int64_t now);
  // Nothing more is sent; the step becomes Interrupted.
  void Interrupt();
  // The link is gone: ends silently, as if it had never run.
  void Abandon();
  std::optional<std::int64_t> Deadline() const;

  const TUpdateTarget& Target() const { return FTarget; }
  TUpdateStep Step() const { return FStep; }
  // Start or StartWrite came, whatever followed.
  bool Started() const { return FStarted; }
  bool Finished() const { return !IsActive(FStep) && FStep != TUpdateStep::Queued; }
  TUpdateFailure Failure() const { return FFailure; }
  // Why it failed, in words for the technician.
  const std::string& Reason() const { return FReason; }
  TDevicePlace Place() const;
  // The transfer's last message for the window's box, if any.
  const std::optional<TShowMessage>& Message() const { return FMessage; }
  // Image bytes the device has accepted.
  std::size_t BytesDone() const { return FBytesDone; }
  std::size_t BytesTotal() const;
  // Since Start; frozen once finished.
  std::int64_t ElapsedMicroseconds() const;
  std::int64_t WriteStartedAt() const { return FWriteStartedAt; }
  // How late this device's answers and reports may come.
  std::int64_t LostAfter() const { return FTransfer.Evidence().LostAfter(); }
  // It was found in update mode at its first report, before anything was asked.
  bool FoundInUpdateMode() const { return FFoundInUpdateMode; }
  // The kind it answered as, when that was not the kind asked for.
  std::optional<TDeviceKind> AnsweredAs() const { return FAnsweredAs; }
  // Whether it reported its state at all.
  bool Heard() const { return FHeard; }

 private:
  void SetStep(TUpdateStep step);
  bool ErasesOnce() const { return FStep == TUpdateStep::Erase && FSettings.BeginAtErase; }
  void Fail(TUpdateFailure failure, std::string reason);
  void EnterStep(TUpdateStep step);
  void SendRequest();
  bool Send(std::span<const std::uint8_t> datagram);
  bool SendCommand(std::uint16_t command);
  std::string WrongKindReason(TDeviceKind kind) const;
  void StateReported(const TDeviceReport& report);
  void RestartStateReported(const TDeviceReport& report);
  void SendProbe();
  void RestartVerdict();
  void StartTransfer();
  void PerformTransferActions();
  void TransferFinished(const TFinished& finished);
  std::optional<std::int64_t> BlockDeadline() const;
  void SendReset();
  void FailStayedInUpdateMode();

  TUpdateTarget FTarget;
  const TUpdateSettings& FSettings;
  TUpdatePort& FPort;
  TUpdateObserver& FObserver;
  TUpdateStep FStep = TUpdateStep::Queued;
  bool FStarted = false;
  TUpdateFailure FFailure = TUpdateFailure::None;
  std::string FReason;
  std::optional<TShowMessage> FMessage;

  // The step's time-out, the next repeat of its request, and whether the
  // first request still waits for the probes to settle.
  std::int64_t FStepDeadline = 0;
  std::int64_t FNextRequest = 0;
  bool FAwaitingFirstContact = false;

  bool FHeard = false;
  TKindWatch FKind;
  std::optional<TDeviceKind> FAnsweredAs;
  bool FFoundInUpdateMode = false;
  bool FSeenInUpdateMode = false;
  bool FAskedForUpdateMode = false;
  bool FEraseSent = false;
  bool FResetSent = false;
  bool FBackInWorkingMode = false;

  TBlockTransfer FTransfer;
  std::optional<TRestartProof> FRestartProof;
  std::int64_t FNextProbe = 0;
  std::size_t FBytesDone = 0;

  std::int64_t FStartedAt = 0;
  std::int64_t FFinishedAt = 0;
  std::int64_t FWriteStartedAt = 0;
  std::int64_t FResetSentAt = 0;
  int FResetSends = 0;
};

}  // namespace zarvik::update
