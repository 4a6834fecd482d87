/*
 * Collects what a link host reports into two maps keyed by address, one of state reports and one
 * of scoreboard names, and joins them when the sightings are asked for. Discover keeps a collector
 * alive while the host's wait loop delivers the reports, then reads it out.
 */
#include "zarvik/host/discovery.h"

#include <optional>
#include <string>
#include <utility>

#include "vcl/clock.h"
#include "zarvik/protocol/texts.h"

namespace zarvik {

TDiscovery::TDiscovery(TLinkHost& host) : FHost(host) {
  FHost.OnState = [this](std::uint32_t address, std::uint16_t stateWord) {
    const TIpv4Address from(address);
    // A later report replaces the whole entry, so a device counts once.
    FHeard[from] = {from, FHost.KindOf(address, stateWord), stateWord, std::nullopt};
  };
  FHost.OnScoreboardText = [this](std::uint32_t address, std::string_view text) {
    TextHeard(address, text);
  };
}

// The callbacks hold this object's address, so they must be cleared before it goes.
TDiscovery::~TDiscovery() {
  FHost.OnState = nullptr;
  FHost.OnScoreboardText = nullptr;
}

void TDiscovery::TextHeard(std::uint32_t address, std::string_view text) {
  if (std::optional<std::string> name = ScoreboardNameOf(text)) {
    // Kept apart from the states because a name may arrive before its device's first state.
    FNames[TIpv4Address(address)] = std::move(*name);
  }
}

std::vector<TSighting> TDiscovery::Sightings() const {
  std::vector<TSighting> sightings;
  for (const auto& [address, sighting] : FHeard) {
    sightings.push_back(sighting);
    if (const auto name = FNames.find(address); name != FNames.end()) {
      sightings.back().Name = name->second;
    }
  }
  return sightings;
}

std::vector<TSighting> TDiscovery::Sightings(TDeviceKind kind) const {
  std::vector<TSighting> sightings = Sightings();
  std::erase_if(sightings, [kind](const TSighting& sighting) { return sighting.Kind != kind; });
  return sightings;
}

std::optional<std::vector<TSighting>> Discover(
    TLinkHost& host, std::int64_t milliseconds, std::optional<TDeviceKind> kind,
    const std::function<void(std::size_t heard, std::int64_t millisecondsLeft)>& progress) {
  const TDiscovery discovery(host);
  const std::int64_t end = vcl::Clock().Milliseconds() + milliseconds;
  const auto told = [&] {
    if (progress) {
      progress(discovery.Count(), end - vcl::Clock().Milliseconds());
    }
  };
  told();
  // The condition never holds, so only the time limit or an interruption ends the wait.
  if (host.WaitUntil([] { return false; }, milliseconds, told) == TWaitResult::Interrupted) {
    return std::nullopt;
  }
  return kind ? discovery.Sightings(*kind) : discovery.Sightings();
}

}  // namespace zarvik
