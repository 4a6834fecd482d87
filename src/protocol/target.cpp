#include "zarvik/protocol/target.h"

#include <array>
#include <bit>

#include "formatted_input.h"
#include "zarvik/protocol/ipv4_address.h"

namespace zarvik {
namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

int DigitValue(char character) {
  if (character >= '0' && character <= '9') {
    return character - '0';
  }
  if (character >= 'a' && character <= 'f') {
    return character - 'a' + 10;
  }
  if (character >= 'A' && character <= 'F') {
    return character - 'A' + 10;
  }
  return -1;
}

// One part of a dotted address: decimal, octal after a leading 0, hexadecimal
// after 0x or 0X. Nothing for an empty part, a digit outside the base or a
// value beyond 32 bits.
std::optional<std::uint32_t> ReadAddressPart(std::string_view& text) {
  if (text.empty() || !detail::IsDecimalDigit(text.front())) {
    return std::nullopt;
  }
  std::uint32_t base = 10;
  if (text.front() == '0') {
    base = 8;
    if (text.size() > 1 && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      text.remove_prefix(2);
      if (text.empty() || DigitValue(text.front()) < 0) {
        return std::nullopt;
      }
    }
  }
  std::uint64_t value = 0;
  while (!text.empty()) {
    const int digit = DigitValue(text.front());
    if (digit < 0 || (base == 10 && digit > 9)) {
      break;
    }
    if (static_cast<std::uint32_t>(digit) >= base) {
      return std::nullopt;
    }
    value = value * base + static_cast<std::uint32_t>(digit);
    if (value > kAllOnes) {
      return std::nullopt;
    }
    text.remove_prefix(1);
  }
  return static_cast<std::uint32_t>(value);
}

// The first number of the dotted text in the highest bits of `hostValue`.
std::uint32_t ToNetworkOrder(std::uint32_t hostValue) {
  return TIpv4Address::FromNumbers({static_cast<std::uint8_t>(hostValue >> 24),
                                    static_cast<std::uint8_t>(hostValue >> 16),
                                    static_cast<std::uint8_t>(hostValue >> 8),
                                    static_cast<std::uint8_t>(hostValue)})
      .NetworkOrder();
}

// "%d.%d.%d.%d": `text` is advanced past the fourth number.
std::optional<std::array<std::int32_t, 4>> ReadFourNumbers(std::string_view& text) {
  std::array<std::int32_t, 4> numbers{};
  for (std::size_t index = 0; index < numbers.size(); ++index) {
    if (index > 0 && !detail::ReadLiteral(text, '.')) {
      return std::nullopt;
    }
    const std::optional<std::int32_t> number = detail::ReadDecimalInt(text);
    if (!number) {
      return std::nullopt;
    }
    numbers[index] = *number;
  }
  return numbers;
}

struct TFiveNumbers {
  std::array<std::int32_t, 4> Address;
  std::int32_t Port;
};

// "%d.%d.%d.%d:%d" with all five numbers read; what follows is ignored.
std::optional<TFiveNumbers> ReadFiveNumbers(std::string_view text) {
  const std::optional<std::array<std::int32_t, 4>> address = ReadFourNumbers(text);
  if (!address || !detail::ReadLiteral(text, ':')) {
    return std::nullopt;
  }
  const std::optional<std::int32_t> port = detail::ReadDecimalInt(text);
  if (!port) {
    return std::nullopt;
  }
  return TFiveNumbers{*address, *port};
}

std::string_view WithoutTrailingSpace(std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \t\n\v\f\r");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

// Strict about the end: the whole text must be the address, save for trailing
// white space, which the platforms' parsers take as well.
std::optional<std::uint32_t> ParseInetAddr(std::string_view text) {
  std::string_view rest = WithoutTrailingSpace(detail::UpToNul(text));
  std::array<std::uint32_t, 4> parts{};
  std::size_t count = 0;
  for (;;) {
    const std::optional<std::uint32_t> part = ReadAddressPart(rest);
    if (!part) {
      return std::nullopt;
    }
    parts[count++] = *part;
    if (rest.empty()) {
      break;
    }
    if (count == parts.size() || !detail::ReadLiteral(rest, '.')) {
      return std::nullopt;
    }
  }
  // The last part fills all the bits the earlier parts leave.
  const unsigned lastBits = 32 - 8 * static_cast<unsigned>(count - 1);
  std::uint32_t value = 0;
  for (std::size_t index = 0; index + 1 < count; ++index) {
    if (parts[index] > 0xFFu) {
      return std::nullopt;
    }
    value |= parts[index] << (24 - 8 * index);
  }
  const std::uint32_t last = parts[count - 1];
  if (lastBits < 32 && last >> lastBits != 0) {
    return std::nullopt;
  }
  value |= last;
  // The platform's parser returns the same all-ones value for this address and
  // for an error, and a send to it would be a broadcast.
  if (value == kAllOnes) {
    return std::nullopt;
  }
  return ToNetworkOrder(value);
}

std::optional<TEndpoint> ParseTarget(std::string_view text) {
  const std::string_view visible = detail::UpToNul(text);
  if (const std::optional<TFiveNumbers> numbers = ReadFiveNumbers(visible)) {
    const std::optional<std::uint32_t> address =
        ParseInetAddr(FormatDottedNumbers(numbers->Address));
    if (!address) {
      return std::nullopt;
    }
    return TEndpoint{TIpv4Address(*address), static_cast<std::uint16_t>(numbers->Port)};
  }
  const std::optional<std::uint32_t> address = ParseInetAddr(visible);
  if (!address) {
    return std::nullopt;
  }
  return TEndpoint{TIpv4Address(*address), kMainPort};
}

std::optional<std::array<std::int32_t, 4>> ReadDottedNumbers(std::string_view text) {
  std::string_view rest = detail::UpToNul(text);
  return ReadFourNumbers(rest);
}

std::string FormatDottedNumbers(const std::array<std::int32_t, 4>& numbers) {
  std::string text;
  for (std::size_t index = 0; index < numbers.size(); ++index) {
    if (index > 0) {
      text.push_back('.');
    }
    text.append(std::to_string(numbers[index]));
  }
  return text;
}

bool IsUnicastDestination(std::uint32_t address, std::span<const TInterfaceAddress> interfaces) {
  constexpr std::uint8_t kFirstMulticast = 224;
  constexpr std::uint8_t kLastMulticast = 239;
  const std::uint8_t first = TIpv4Address(address).Numbers()[0];
  if (address == 0 || address == kAllOnes ||
      (first >= kFirstMulticast && first <= kLastMulticast)) {
    return false;
  }
  for (const TInterfaceAddress& entry : interfaces) {
    // At least two host bits: a /31 or /32 has no broadcast address.
    const bool hasBroadcast = std::popcount(~entry.Netmask) >= 2;
    if (hasBroadcast && address == (entry.Address | ~entry.Netmask)) {
      return false;
    }
  }
  return true;
}

std::string TargetName(const TEndpoint& destination, std::uint16_t bareAddressPort) {
  return destination.Port == bareAddressPort ? destination.Address.Text()
                                             : FormatEndpoint(destination);
}

}  // namespace zarvik
