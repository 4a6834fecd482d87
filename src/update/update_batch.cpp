#include "zarvik/update/update_batch.h"

#include <algorithm>
#include <stdexcept>

#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/wire.h"

namespace zarvik::update {
namespace {

// A scoreboard still in update mode this long after its restart is sent it
// again, kMaxResetSends times at most.
constexpr std::int64_t kResetRepeatMicroseconds = 3'000'000;
// Reports from many addresses on the scoreboards' port must not grow the run.
constexpr std::size_t kMaxOtherScoreboards = 256;

}  // namespace

std::optional<TIpv4Address> RepeatedAddress(const std::vector<TUpdateTarget>& targets) {
  std::set<TIpv4Address> seen;
  for (const TUpdateTarget& target : targets) {
    if (!seen.insert(target.Destination.Address).second) {
      return target.Destination.Address;
    }
  }
  return std::nullopt;
}

TUpdateBatch::TUpdateBatch(TUpdatePort& port, TUpdateObserver& observer, TUpdateSettings settings,
                           const std::vector<TUpdateTarget>& targets)
    : FPort(port), FObserver(observer), FSettings(std::move(settings)) {
  if (RepeatedAddress(targets)) {
    throw std::invalid_argument("a device is named twice");
  }
  for (const TUpdateTarget& target : targets) {
    FDevices.push_back(std::make_unique<TDeviceUpdate>(target, FSettings, FPort, FObserver));
    FByAddress.emplace(target.Destination.Address, FDevices.back().get());
    FQueued.push_back(FDevices.back().get());
  }
}

void TUpdateBatch::Start() {
  StartDevices();
  CheckEnd();
  ArmWake();
}

void TUpdateBatch::EraseAgain() {
  for (const auto& device : FDevices) {
    Handle(*device, [](TDeviceUpdate& update) { update.EraseAgain(); });
  }
  CheckEnd();
  ArmWake();
}

void TUpdateBatch::SetImage(std::span<const std::uint8_t> buffer, std::int32_t size) {
  FSettings.ImageBuffer = buffer;
  FSettings.ImageSize = size;
}

template <class TEvent>
void TUpdateBatch::Handle(TDeviceUpdate& device, TEvent event) {
  const bool wasActive = IsActive(device.Step());
  event(device);
  const bool active = IsActive(device.Step());
  // Adds 1 when the event made the device active, subtracts 1 when it ended it, and otherwise
  // changes nothing.
  FActive += static_cast<int>(active) - static_cast<int>(wasActive);
  bool freed = wasActive && !active;
  // Once this scoreboard has left the update mode step the next may ask, even if this one is still
  // active and writing.
  if (FScoreboardAsking == &device && device.Step() != TUpdateStep::UpdateMode) {
    FScoreboardAsking = nullptr;
    freed = true;
  }
  Reschedule(device);
  if (freed) {
    StartDevices();
  }
}

// FWakes orders devices by deadline and FWakeOf finds a device's entry there, so the two must
// change together. A device without a deadline ends up in neither.
void TUpdateBatch::Reschedule(TDeviceUpdate& device) {
  if (const auto found = FWakeOf.find(&device); found != FWakeOf.end()) {
    FWakes.erase({found->second, &device});
    FWakeOf.erase(found);
  }
  if (const std::optional<std::int64_t> deadline = device.Deadline()) {
    FWakes.insert({*deadline, &device});
    FWakeOf.emplace(&device, *deadline);
  }
}

// In the order given; a scoreboard waits while another one asks for its
// update mode, the devices behind it do not. Once the rollout is halted, the
// devices not started yet end without a datagram sent.
void TUpdateBatch::StartDevices() {
  if (Halted()) {
    for (TDeviceUpdate* device : FQueued) {
      device->Interrupt();
    }
    FQueued.clear();
    return;
  }
  for (auto next = FQueued.begin(); next != FQueued.end() && FActive < FSettings.Parallel;) {
    TDeviceUpdate* device = *next;
    if ((FactsOf(device->Target().Kind).BootsAsScoreboard && FScoreboardAsking != nullptr) ||
        WaitsForFirstOfKind(*device)) {
      ++next;
      continue;
    }
    next = FQueued.erase(next);
    StartOne(*device);
  }
}

bool TUpdateBatch::WaitsForFirstOfKind(TDeviceUpdate& device) {
  if (!FSettings.OneOfEachKindFirst) {
    return false;
  }
  const auto [first, none] = FFirstOfKind.try_emplace(device.Target().Kind, &device);
  if (none || first->second == &device) {
    return false;
  }
  const TUpdateStep step = first->second->Step();
  return step != TUpdateStep::Flashed && step != TUpdateStep::Written;
}

bool TUpdateBatch::Halted() const {
  for (const auto& [kind, first] : FFirstOfKind) {
    if (first->Finished() && first->Step() != TUpdateStep::Flashed &&
        first->Step() != TUpdateStep::Written) {
      return true;
    }
  }
  if (FSettings.MaxFailures == 0) {
    return false;
  }
  const auto failed = std::count_if(FDevices.begin(), FDevices.end(), [](const auto& device) {
    return device->Step() == TUpdateStep::Failed;
  });
  return failed >= FSettings.MaxFailures;
}

void TUpdateBatch::StartOne(TDeviceUpdate& device) {
  if (FactsOf(device.Target().Kind).BootsAsScoreboard) {
    FScoreboardAsking = &device;
    if (!FScoreboardBootAt) {
      FScoreboardBootAt = FPort.Now();
    }
  }
  device.Start();
  FActive += static_cast<int>(IsActive(device.Step()));
  Reschedule(device);
}

void TUpdateBatch::Report(const TDeviceReport& report) {
  if (FStopped) {
    return;
  }
  if (const auto found = FByAddress.find(report.Sender.Address); found != FByAddress.end()) {
    Handle(*found->second, [&](TDeviceUpdate& device) { device.Report(report); });
  } else if (const std::optional<TDeviceKind> other = KindAtOwnPort(report.Sender.Port);
             report.Kind == REPORT_STATE && other && FactsOf(*other).BootsAsScoreboard) {
    OtherScoreboardReported(report, *other);
  }
  CheckEnd();
  ArmWake();
}

void TUpdateBatch::Tick() {
  if (FStopped) {
    return;
  }
  // The port's one wake is spent, even one that came early: the next must
  // be asked for again, though it may be the same.
  FArmedAt.reset();
  const std::int64_t now = FPort.Now();
  // Only what is due now: a device that asks again for now waits for the
  // next wake, behind the messages that came meanwhile.
  std::vector<TDeviceUpdate*> due;
  for (auto wake = FWakes.begin(); wake != FWakes.end() && wake->first <= now; ++wake) {
    due.push_back(wake->second);
  }
  for (TDeviceUpdate* device : due) {
    FWakes.erase({FWakeOf.at(device), device});
    FWakeOf.erase(device);
    Handle(*device, [now](TDeviceUpdate& update) { update.Tick(now); });
  }
  CheckEnd();
  ArmWake();
}

// Every scoreboard seen entering update mode after the first scoreboard boot
// text went out, by its name or another, is restarted at the end.
void TUpdateBatch::OtherScoreboardReported(const TDeviceReport& report, TDeviceKind kind) {
  const TIpv4Address sender(report.Sender.Address);
  auto found = FOthers.find(sender);
  if (found == FOthers.end()) {
    if (FOthers.size() >= kMaxOtherScoreboards) {
      return;
    }
    found =
        FOthers.emplace(sender, TOtherScoreboard{.Scoreboard = report.Sender, .Kind = kind}).first;
  }
  TOtherScoreboard& other = found->second;
  const bool updateMode = IsUpdateMode(report.Value);
  if (!FScoreboardBootAt) {
    other.InUpdateModeBefore = updateMode;
    return;
  }
  other.Entered = other.Entered || (updateMode && !other.InUpdateModeBefore);
  if (!other.ResetSentAt) {
    return;
  }
  // A working-mode report from before the boot text may come late, but not
  // later than any answer on the network.
  if (!updateMode && report.Arrival > *other.ResetSentAt &&
      report.Arrival - *FScoreboardBootAt > SlowestLink()) {
    other.Back = true;
  } else if (updateMode && report.Arrival - *other.ResetSentAt >= kResetRepeatMicroseconds &&
             other.ResetSends < kMaxResetSends) {
    ResetOther(other);
  }
}

// The longest wait for an answer over all devices, or 0 when there are none.
std::int64_t TUpdateBatch::SlowestLink() const {
  std::int64_t slowest = 0;
  for (const auto& device : FDevices) {
    slowest = std::max(slowest, device->LostAfter());
  }
  return slowest;
}

void TUpdateBatch::RestartOtherScoreboards() {
  FOthersDeadline = FPort.Now() + FSettings.StepTimeoutMicroseconds;
  for (auto& [address, other] : FOthers) {
    if (other.Entered) {
      FObserver.OtherScoreboardRestarting(other.Scoreboard);
      ResetOther(other);
    }
  }
}

void TUpdateBatch::ResetOther(TOtherScoreboard& other) {
  other.ResetSentAt = FPort.Now();
  ++other.ResetSends;
  FPort.Send(other.Scoreboard, MakeCommandFrame(CMD_RESET));
}

void TUpdateBatch::CheckEnd() {
  // The other scoreboards are touched only after the targets: nothing may be active or queued.
  if (FStopped || FActive > 0 || !FQueued.empty()) {
    return;
  }
  if (!FOthersDeadline) {
    RestartOtherScoreboards();
  }
  // Scoreboards that did not enter update mode do not hold up the end. With none at all this is
  // true, and the run stops in the same call.
  const bool allBack = std::all_of(FOthers.begin(), FOthers.end(), [](const auto& entry) {
    return !entry.second.Entered || entry.second.Back;
  });
  if (allBack || FPort.Now() >= *FOthersDeadline) {
    FStopped = true;
  }
}

bool TUpdateBatch::Finished() const {
  return FStopped;
}

void TUpdateBatch::ArmWake() {
  std::optional<std::int64_t> earliest;
  if (!FStopped) {
    if (!FWakes.empty()) {
      earliest = FWakes.begin()->first;
    }
    // The other scoreboards have no entry in FWakes, so their common deadline is compared
    // separately.
    if (FOthersDeadline && (!earliest || *FOthersDeadline < *earliest)) {
      earliest = FOthersDeadline;
    }
  }
  if (earliest != FArmedAt) {
    FArmedAt = earliest;
    FPort.WakeAt(earliest);
  }
}

void TUpdateBatch::Interrupt() {
  for (const auto& device : FDevices) {
    device->Interrupt();
  }
  Stop();
}

void TUpdateBatch::Abandon() {
  for (const auto& device : FDevices) {
    device->Abandon();
  }
  Stop();
}

void TUpdateBatch::Stop() {
  FStopped = true;
  FQueued.clear();
  FActive = 0;
  FWakes.clear();
  FWakeOf.clear();
  // With FStopped set and the tables empty, this finds no deadline and withdraws a wake still
  // requested.
  ArmWake();
}

std::vector<TOtherScoreboard> TUpdateBatch::OtherScoreboards() const {
  std::vector<TOtherScoreboard> others;
  for (const auto& [address, other] : FOthers) {
    if (other.Entered) {
      others.push_back(other);
    }
  }
  return others;
}

}  // namespace zarvik::update
