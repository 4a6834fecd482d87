// The target text as a command line takes it: strict, so that a typing slip
// does not reach another device.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "zarvik/protocol/endpoint.h"
#include "zarvik/protocol/ipv4_address.h"

namespace zarvik {

// Why a strict target text is refused; an address fault is told before a port fault.
enum class TStrictTargetFault { NotAnAddress, LeadingZero, BadPort };
struct TStrictTargetRefusal {
  TStrictTargetFault Fault;
  // With LeadingZero: the address the text names once its zeros are dropped.
  TIpv4Address Meant;
  bool operator==(const TStrictTargetRefusal&) const = default;
};

// A target text as a command line takes it, where a typing slip must not reach
// another device: "a.b.c.d" or "a.b.c.d:port", four decimal numbers 0-255
// without leading zeros (the conventional notation reads them as octal) and a
// port 1-65535 of at most five digits, nothing before, between or after.
// Without a port the destination has `defaultPort`.
std::variant<TEndpoint, TStrictTargetRefusal> ParseStrictTarget(std::string_view text,
                                                                std::uint16_t defaultPort);

}  // namespace zarvik
