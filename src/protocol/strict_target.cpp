#include "zarvik/protocol/strict_target.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace zarvik {
namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Digits only, at most `maxDigits` of them, so that the value cannot overflow.
std::optional<unsigned> ReadDecimal(std::string_view text, std::size_t maxDigits) {
  if (!AllDigits(text) || text.size() > maxDigits) {
    return std::nullopt;
  }
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

struct TDottedNumber {
  std::uint8_t Value;
  bool LeadingZero;
};

// 0-255 in decimal; leading zeros are read past so that the refusal can name
// the address meant.
std::optional<TDottedNumber> ReadDottedNumber(std::string_view text) {
  if (!AllDigits(text)) {
    return std::nullopt;
  }
  // A lone "0" is no leading zero.
  const std::size_t zeros = std::min(text.find_first_not_of('0'), text.size() - 1);
  // One digit is always left: "007" becomes "7" and "000" becomes "0", both marked as having a
  // leading zero.
  const std::optional<unsigned> value = ReadDecimal(text.substr(zeros), 3);
  if (!value || *value > 255) {
    return std::nullopt;
  }
  return TDottedNumber{static_cast<std::uint8_t>(*value), zeros > 0};
}

std::variant<TIpv4Address, TStrictTargetRefusal> ReadStrictAddress(std::string_view text) {
  std::array<std::uint8_t, 4> numbers{};
  bool leadingZero = false;
  for (std::size_t index = 0; index < numbers.size(); ++index) {
    const bool last = index + 1 == numbers.size();
    const std::size_t dot = text.find('.');
    // A dot must follow each part but the last: "1.2.3" fails at the third part, "1.2.3.4.5" at
    // the fourth.
    if (last != (dot == std::string_view::npos)) {
      return TStrictTargetRefusal{TStrictTargetFault::NotAnAddress, {}};
    }
    const std::optional<TDottedNumber> number = ReadDottedNumber(text.substr(0, dot));
    if (!number) {
      return TStrictTargetRefusal{TStrictTargetFault::NotAnAddress, {}};
    }
    numbers[index] = number->Value;
    leadingZero = leadingZero || number->LeadingZero;
    text.remove_prefix(last ? text.size() : dot + 1);
  }
  const TIpv4Address address = TIpv4Address::FromNumbers(numbers);
  // Tested only after all four parts are read, so the refusal can carry the whole address, and
  // "01.2.x.4" is NotAnAddress rather than LeadingZero.
  if (leadingZero) {
    return TStrictTargetRefusal{TStrictTargetFault::LeadingZero, address};
  }
  return address;
}

}  // namespace

std::variant<TEndpoint, TStrictTargetRefusal> ParseStrictTarget(std::string_view text,
                                                                std::uint16_t defaultPort) {
  const std::size_t colon = text.find(':');
  const auto address = ReadStrictAddress(text.substr(0, colon));
  if (const auto* refusal = std::get_if<TStrictTargetRefusal>(&address)) {
    return *refusal;
  }
  TEndpoint destination{std::get<TIpv4Address>(address), defaultPort};
  if (colon != std::string_view::npos) {
    const std::optional<unsigned> port = ReadDecimal(text.substr(colon + 1), 5);
    if (!port || *port < 1 || *port > 65535) {
      return TStrictTargetRefusal{TStrictTargetFault::BadPort, {}};
    }
    destination.Port = static_cast<std::uint16_t>(*port);
  }
  return destination;
}

}  // namespace zarvik
