#include "zarvik/update/update_run.h"

#include <algorithm>

#include "zarvik/protocol/target.h"
#include "zarvik/update/next_step.h"

namespace zarvik::update {
namespace {

std::span<const std::uint8_t> ImageOf(std::span<const std::uint8_t> buffer, std::int32_t size) {
  return buffer.first(static_cast<std::size_t>(std::max(size, 0)));
}

TUpdateRow RowOf(const TDeviceUpdate& device) {
  TUpdateRow row;
  row.Device = device.Target().Name;
  row.Kind = device.AnsweredAs().value_or(device.Target().Kind);
  row.Outcome = OutcomeOf(device);
  row.Bytes = device.BytesDone();
  if (row.Outcome != TUpdateOutcome::NotStarted) {
    row.Milliseconds = device.ElapsedMicroseconds() / 1000;
  }
  row.Failure = device.Failure();
  row.LeftInUpdateMode = LeftInUpdateMode(device);
  row.Update = &device;
  return row;
}

TUpdateRow RowOf(const TOtherScoreboard& other) {
  TUpdateRow row;
  row.Device = TargetName(other.Scoreboard);
  row.Kind = other.Kind;
  row.Outcome = other.Back ? TUpdateOutcome::Restarted : TUpdateOutcome::NotRestarted;
  row.Failure = other.Back ? TUpdateFailure::None : TUpdateFailure::NotBackInWorkingMode;
  row.LeftInUpdateMode = !other.Back;
  row.ResetSent = other.ResetSent();
  return row;
}

}  // namespace

TUpdateOutcome OutcomeOf(const TDeviceUpdate& device) {
  switch (device.Step()) {
    case TUpdateStep::Flashed:
      return TUpdateOutcome::Flashed;
    case TUpdateStep::Written:
      return TUpdateOutcome::Written;
    case TUpdateStep::Failed:
      return TUpdateOutcome::Failed;
    default:
      return device.Started() ? TUpdateOutcome::Interrupted : TUpdateOutcome::NotStarted;
  }
}

TUpdateRun::TUpdateRun(TUpdatePort& port, TUpdateObserver& frontEnd,
                       const TUpdateSettings& settings, const std::vector<TUpdateTarget>& targets,
                       std::string imageName, std::function<void(const std::string&)> warn,
                       std::filesystem::path historyPath)
    : FHistory(
          FlashedImage(std::move(imageName), ImageOf(settings.ImageBuffer, settings.ImageSize)),
          std::move(warn), std::move(historyPath)),
      FObservers{&frontEnd, &FHistory},
      FBatch(port, FObservers, settings, targets) {}

void TUpdateRun::SetImage(std::string imageName, std::span<const std::uint8_t> buffer,
                          std::int32_t size) {
  FBatch.SetImage(buffer, size);
  FHistory.SetImage(FlashedImage(std::move(imageName), ImageOf(buffer, size)));
}

std::vector<TUpdateRow> TUpdateRun::Rows() const {
  std::vector<TUpdateRow> rows;
  for (const auto& device : FBatch.Devices()) {
    rows.push_back(RowOf(*device));
  }
  for (const TOtherScoreboard& other : FBatch.OtherScoreboards()) {
    rows.push_back(RowOf(other));
  }
  return rows;
}

}  // namespace zarvik::update
