// The target address text: "a.b.c.d" or "a.b.c.d:port", as the operator types it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zarvik/protocol/endpoint.h"
#include "zarvik/protocol/ipv4_address.h"

namespace zarvik {

inline constexpr std::uint16_t kMainPort = 1309;
inline constexpr std::uint16_t kAuxPort = 4309;
inline constexpr std::uint16_t kSecondDevicePort = 2309;
inline constexpr std::string_view kDefaultDeviceAddress = "192.168.66.1";

// The conventional dotted notation: one to four parts (a: 32 bits; a.b: 8.24;
// a.b.c: 8.8.16; a.b.c.d: 8.8.8.8), each decimal, octal with a leading 0, or
// hexadecimal with 0x or 0X. The text ends at its first NUL and must be the
// address and nothing else but trailing white space (a pasted address often
// brings a blank). Nothing for a text that is no address and for the all-ones
// address, which the platform's parser cannot tell from an error and which
// would be a broadcast.
std::optional<std::uint32_t> ParseInetAddr(std::string_view text);

// How every line names a device: its address, plus the port when it is not
// `bareAddressPort`, the port its address alone reaches where the name may be
// typed again (a --target, the window's target field: 1309).
std::string TargetName(const TEndpoint& destination, std::uint16_t bareAddressPort = kMainPort);

// The destination of a non-empty target text (8-bit): "%d.%d.%d.%d:%d" with five
// numbers read rebuilds the address in decimal and takes the port's low 16
// bits; otherwise the whole text is the address and the port is 1309. A number
// beyond the 32-bit signed range does not count as read.
std::optional<TEndpoint> ParseTarget(std::string_view text);

// The four numbers at the start of `text` as "%d.%d.%d.%d" reads them (blanks
// before each number, an optional sign), without overflow: a number outside
// 32 bits counts as missing. What follows the fourth number is ignored. Nothing
// when fewer than four numbers are there.
std::optional<std::array<std::int32_t, 4>> ReadDottedNumbers(std::string_view text);
// The four numbers written back as "%d.%d.%d.%d" writes them.
std::string FormatDottedNumbers(const std::array<std::int32_t, 4>& numbers);

// A local IPv4 interface: its address and netmask, both network order.
struct TInterfaceAddress {
  std::uint32_t Address;
  std::uint32_t Netmask;
};

// Whether a command may go to `address` (network order) as unicast: not
// 0.0.0.0, not the limited broadcast, not multicast, and not the directed
// broadcast (address | ~netmask) of any of `interfaces`. The socket may
// broadcast, so a command to such an address would reach every device there.
// A /31 or /32 interface has no broadcast address of its own.
bool IsUnicastDestination(std::uint32_t address, std::span<const TInterfaceAddress> interfaces);

}  // namespace zarvik
