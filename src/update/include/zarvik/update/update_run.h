// A run of updates as every front end drives it: the batch, the flash history
// written beside the front end's own observer, and at the end each device's
// outcome as values that the front end words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zarvik/protocol/device_kind.h"
#include "zarvik/update/device_update.h"
#include "zarvik/update/history.h"
#include "zarvik/update/history_observer.h"
#include "zarvik/update/observer_list.h"
#include "zarvik/update/update_batch.h"
#include "zarvik/update/update_port.h"

namespace zarvik::update {

enum class TUpdateOutcome {
  Flashed,       // back in working mode with the new image
  Written,       // every block accepted and CMD_RESET sent; no proof awaited
  Failed,        //
  Interrupted,   // stopped during its update
  NotStarted,    // stopped before its update began
  Restarted,     // a scoreboard outside the targets, back in working mode
  NotRestarted,  // one that did not come back
};

TUpdateOutcome OutcomeOf(const TDeviceUpdate& device);

// One device at a run's end: a target, or a scoreboard outside the targets
// that entered update mode during the run.
struct TUpdateRow {
  std::string Device;
  // As it answered, else as it was asked for.
  TDeviceKind Kind = TDeviceKind::Decoder;
  TUpdateOutcome Outcome = TUpdateOutcome::NotStarted;
  std::size_t Bytes = 0;
  // From its start on; none when it never started or is no target.
  std::optional<std::int64_t> Milliseconds;
  // NotBackInWorkingMode for a scoreboard outside the targets that did not come back.
  TUpdateFailure Failure = TUpdateFailure::None;
  bool LeftInUpdateMode = false;
  // A target's update; none for a scoreboard outside the targets.
  const TDeviceUpdate* Update = nullptr;
  // A scoreboard outside the targets was sent its restart.
  bool ResetSent = false;
};

class TUpdateRun {
 public:
  // `imageName`: the image file's name for the flash history; `warn` is told
  // when its line cannot be kept. Throws as TUpdateBatch does.
  TUpdateRun(TUpdatePort& port, TUpdateObserver& frontEnd, const TUpdateSettings& settings,
             const std::vector<TUpdateTarget>& targets, std::string imageName,
             std::function<void(const std::string&)> warn,
             std::filesystem::path historyPath = FlashHistoryPath());
  TUpdateRun(const TUpdateRun&) = delete;
  TUpdateRun& operator=(const TUpdateRun&) = delete;

  void Start() { FBatch.Start(); }
  void Report(const TDeviceReport& report) { FBatch.Report(report); }
  void Tick() { FBatch.Tick(); }
  void Interrupt() { FBatch.Interrupt(); }
  void Abandon() { FBatch.Abandon(); }
  void EraseAgain() { FBatch.EraseAgain(); }
  // The image of the transfers not begun yet and of their history lines.
  void SetImage(std::string imageName, std::span<const std::uint8_t> buffer, std::int32_t size);
  bool Finished() const { return FBatch.Finished(); }
  const TUpdateBatch& Batch() const { return FBatch; }

  // The targets in their order, then the other scoreboards in address order.
  std::vector<TUpdateRow> Rows() const;

 private:
  THistoryObserver FHistory;
  TObserverList FObservers;
  TUpdateBatch FBatch;
};

}  // namespace zarvik::update
