// An IPv4 endpoint: the one address-and-port type of every layer.
#pragma once

#include <cstdint>
#include <string>

#include "zarvik/protocol/ipv4_address.h"

namespace zarvik {

// The port is in host order (1309 is 1309). "None" is
// std::optional<TEndpoint>, never a zero value.
struct TEndpoint {
  TIpv4Address Address;
  std::uint16_t Port = 0;
  bool operator==(const TEndpoint&) const = default;
};

// Dotted-decimal text of a network-order address.
std::string FormatInetAddr(std::uint32_t address);
// "a.b.c.d:port".
std::string FormatEndpoint(const TEndpoint& endpoint);

}  // namespace zarvik
