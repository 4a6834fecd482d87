// The update of many devices at once, or of one: at most `Parallel` of them
// at a time, scoreboards asking for their update mode one at a time (their
// boot text is broadcast), reports routed by the sender's address, and one
// wake through the port for every device's next deadline. Scoreboards outside
// the targets that enter update mode during the run are restarted at the end.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarvik/protocol/ipv4_address.h"
#include "zarvik/update/device_update.h"
#include "zarvik/update/update_port.h"

namespace zarvik::update {

// A scoreboard that is no target but reported during the run; one that
// entered update mode then is restarted at the end.
struct TOtherScoreboard {
  TEndpoint Scoreboard;
  TDeviceKind Kind = TDeviceKind::Scoreboard;
  bool InUpdateModeBefore = false;  // before the first scoreboard boot text
  bool Entered = false;
  std::optional<std::int64_t> ResetSentAt = std::nullopt;
  int ResetSends = 0;
  bool Back = false;  // reported working mode after its restart
  bool ResetSent() const { return ResetSentAt.has_value(); }
};

// The first address named by two targets. Answers are told apart by address
// alone, so a batch takes each device once.
std::optional<TIpv4Address> RepeatedAddress(const std::vector<TUpdateTarget>& targets);

class TUpdateBatch {
 public:
  // Throws std::invalid_argument when an address is named twice.
  TUpdateBatch(TUpdatePort& port, TUpdateObserver& observer, TUpdateSettings settings,
               const std::vector<TUpdateTarget>& targets);
  TUpdateBatch(const TUpdateBatch&) = delete;
  TUpdateBatch& operator=(const TUpdateBatch&) = delete;

  // Every device's whole update.
  void Start();
  // Every erase that waits for its acknowledgement goes out again: the
  // window's operator erases again.
  void EraseAgain();
  // The image of the transfers not begun yet: the window's operator may
  // choose one until the erase is acknowledged.
  void SetImage(std::span<const std::uint8_t> buffer, std::int32_t size);
  void Report(const TDeviceReport& report);
  // The wake the port was asked for has come.
  void Tick();
  // Stops every device; nothing more is sent.
  void Interrupt();
  // The link is gone: every device ends silently.
  void Abandon();
  bool Finished() const;

  const std::vector<std::unique_ptr<TDeviceUpdate>>& Devices() const { return FDevices; }
  // Those that entered update mode.
  std::vector<TOtherScoreboard> OtherScoreboards() const;

 private:
  // Runs an event on one device and what follows from it.
  template <class TEvent>
  void Handle(TDeviceUpdate& device, TEvent event);
  void Reschedule(TDeviceUpdate& device);
  void StartDevices();
  // Whether `device` waits for the first of its kind to be proven back.
  bool WaitsForFirstOfKind(TDeviceUpdate& device);
  bool Halted() const;
  void StartOne(TDeviceUpdate& device);
  void OtherScoreboardReported(const TDeviceReport& report, TDeviceKind kind);
  void RestartOtherScoreboards();
  // How late a datagram may come on the slowest of the targets' links.
  std::int64_t SlowestLink() const;
  void ResetOther(TOtherScoreboard& other);
  void CheckEnd();
  void Stop();
  void ArmWake();

  TUpdatePort& FPort;
  TUpdateObserver& FObserver;
  TUpdateSettings FSettings;
  std::vector<std::unique_ptr<TDeviceUpdate>> FDevices;
  std::map<TIpv4Address, TDeviceUpdate*> FByAddress;
  std::deque<TDeviceUpdate*> FQueued;
  int FActive = 0;
  TDeviceUpdate* FScoreboardAsking = nullptr;
  // The first device of each kind, in a rollout in waves.
  std::map<TDeviceKind, TDeviceUpdate*> FFirstOfKind;
  // Each device's next deadline, earliest first.
  std::set<std::pair<std::int64_t, TDeviceUpdate*>> FWakes;
  std::unordered_map<TDeviceUpdate*, std::int64_t> FWakeOf;
  std::optional<std::int64_t> FArmedAt;

  std::optional<std::int64_t> FScoreboardBootAt;
  // In the order of the dotted numbers, as they are restarted and listed.
  std::map<TIpv4Address, TOtherScoreboard> FOthers;
  // Set once every target has ended: the others' restart must end by then.
  std::optional<std::int64_t> FOthersDeadline;
  bool FStopped = false;
};

}  // namespace zarvik::update
