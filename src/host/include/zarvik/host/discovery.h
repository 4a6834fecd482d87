// Discovery: the devices a link hears over a time, each once, as values; the
// front ends word them.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace zarvik
