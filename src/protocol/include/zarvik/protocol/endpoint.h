// An IPv4 endpoint: the one address-and-port type of every layer.
#pragma once

#include <cstdint>
#include <string>

namespace zarvik {

// The address is in network order (its first number in the lowest-addressed
// byte, as the platform's socket address holds it); the port is in host order
// (1309 is 1309). "None" is std::optional<TEndpoint>, never a zero value.
struct TEndpoint {
  std::uint32_t Address = 0;
  std::uint16_t Port = 0;
  bool operator==(const TEndpoint&) const = default;
};

// Dotted-decimal text of a network-order address.
std::string FormatInetAddr(std::uint32_t address);
// "a.b.c.d:port".
std::string FormatEndpoint(const TEndpoint& endpoint);

}  // namespace zarvik
