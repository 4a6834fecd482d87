// Discovery: the devices a link hears over a time, each once, as values; the
// front ends word them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/host/link_host.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/ipv4_address.h"

namespace zarvik {

// A device heard: its kind and latest state word and, for a scoreboard that
// told it, its name (Windows-1251).
struct TSighting {
  TIpv4Address Address;
  TDeviceKind Kind = TDeviceKind::Decoder;
  std::uint16_t StateWord = 0;
  std::optional<std::string> Name;
};

// How long a scan listens unless told otherwise.
inline constexpr int kScanSeconds = 3;

class TDiscovery {
 public:
  // Takes the host's state reports and scoreboard texts while it lives.
  explicit TDiscovery(TLinkHost& host);
  ~TDiscovery();
  TDiscovery(const TDiscovery&) = delete;
  TDiscovery& operator=(const TDiscovery&) = delete;

  // The devices heard so far.
  std::size_t Count() const { return FHeard.size(); }
  // In the order of the dotted numbers; only devices whose state was heard.
  std::vector<TSighting> Sightings() const;
  std::vector<TSighting> Sightings(TDeviceKind kind) const;

 private:
  void TextHeard(std::uint32_t address, std::string_view text);

  TLinkHost& FHost;
  std::map<TIpv4Address, TSighting> FHeard;
  std::map<TIpv4Address, std::string> FNames;
};

// Listens `milliseconds` and answers the devices heard (of `kind` when
// given), in the order of the dotted numbers; nothing when interrupted.
// `progress` is told after every pass how many were heard and how long is left.
std::optional<std::vector<TSighting>> Discover(
    TLinkHost& host, std::int64_t milliseconds, std::optional<TDeviceKind> kind = std::nullopt,
    const std::function<void(std::size_t heard, std::int64_t millisecondsLeft)>& progress = {});

}  // namespace zarvik
