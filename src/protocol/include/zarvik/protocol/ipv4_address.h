// An IPv4 address as the socket layer holds it, ordered and written as its
// dotted text reads.
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <string>

namespace zarvik {

class TIpv4Address {
 public:
  constexpr TIpv4Address() = default;
  // Network order: the first number in the lowest-addressed byte.
  constexpr explicit TIpv4Address(std::uint32_t networkOrder) : FNetworkOrder(networkOrder) {}
  // The dotted text's numbers, first to last.
  static constexpr TIpv4Address FromNumbers(const std::array<std::uint8_t, 4>& numbers) {
    return TIpv4Address(std::bit_cast<std::uint32_t>(numbers));
  }

  constexpr std::uint32_t NetworkOrder() const { return FNetworkOrder; }
  constexpr std::array<std::uint8_t, 4> Numbers() const {
    return std::bit_cast<std::array<std::uint8_t, 4>>(FNetworkOrder);
  }
  // "192.168.66.1".
  std::string Text() const;

  // By the dotted numbers, first to last, whatever the host's byte order.
  constexpr std::strong_ordering operator<=>(const TIpv4Address& other) const {
    return Numbers() <=> other.Numbers();
  }
  constexpr bool operator==(const TIpv4Address&) const = default;

 private:
  std::uint32_t FNetworkOrder = 0;
};

}  // namespace zarvik
