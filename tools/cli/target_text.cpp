#include "target_text.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace zarvik::cli {
namespace {

constexpr const char* kAddressForm =
    "four numbers 0-255 as in 192.168.66.10, optionally with :port";

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A decimal number of at most `maxDigits` digits, nothing else.
std::optional<unsigned> Decimal(std::string_view text, std::size_t maxDigits) {
  if (!AllDigits(text) || text.size() > maxDigits) {
    return std::nullopt;
  }
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::vector<std::string_view> SplitAtDots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t dot; (dot = text.find('.')) != std::string_view::npos;) {
    parts.push_back(text.substr(0, dot));
    text.remove_prefix(dot + 1);
  }
  parts.push_back(text);
  return parts;
}

// The address with each number's leading zeros dropped, if that makes one.
std::optional<std::string> WithoutLeadingZeros(const std::vector<std::string_view>& parts) {
  std::string text;
  for (std::string_view part : parts) {
    const std::optional<unsigned> number = Decimal(part, part.size());
    if (!number || *number > 255) {
      return std::nullopt;
    }
    text += (text.empty() ? "" : ".") + std::to_string(*number);
  }
  return text;
}

std::variant<std::uint32_t, std::string> ReadAddress(const std::string& text,
                                                     std::string_view address) {
  const std::vector<std::string_view> parts = SplitAtDots(address);
  std::uint32_t networkOrder = 0;
  bool leadingZero = false;
  for (std::size_t index = 0; index < parts.size() && parts.size() == 4; ++index) {
    const std::optional<unsigned> number = Decimal(parts[index], 3);
    if (!number || *number > 255) {
      break;
    }
    leadingZero = leadingZero || (parts[index].size() > 1 && parts[index][0] == '0');
    networkOrder |= *number << (8 * index);
    if (index == 3 && !leadingZero) {
      return networkOrder;
    }
  }
  const std::optional<std::string> plain =
      parts.size() == 4 ? WithoutLeadingZeros(parts) : std::nullopt;
  if (plain) {
    return "\"" + text +
           "\": a number with a leading zero is not taken (elsewhere it reads as octal); write " +
           *plain;
  }
  return "not a device address: \"" + text + "\" (" + kAddressForm + ")";
}

std::variant<std::uint16_t, std::string> ReadPort(const std::string& text, std::string_view port) {
  const std::optional<unsigned> number = Decimal(port, 5);
  if (!number || *number < 1 || *number > 65535) {
    return "\"" + text + "\": the port is a number from 1 to 65535, and nothing follows it";
  }
  return static_cast<std::uint16_t>(*number);
}

}  // namespace

std::variant<TTarget, std::string> ReadTargetText(const std::string& text, bool scoreboard) {
  const std::size_t colon = text.find(':');
  const auto address = ReadAddress(text, std::string_view(text).substr(0, colon));
  if (const auto* message = std::get_if<std::string>(&address)) {
    return *message;
  }
  std::variant<std::uint16_t, std::string> port = scoreboard ? kSecondDevicePort : kMainPort;
  if (colon != std::string::npos) {
    port = ReadPort(text, std::string_view(text).substr(colon + 1));
  }
  if (const auto* message = std::get_if<std::string>(&port)) {
    return *message;
  }
  const std::uint32_t networkOrder = std::get<std::uint32_t>(address);
  const std::uint16_t number = std::get<std::uint16_t>(port);
  TTarget target{FormatInetAddr(networkOrder), TEndpoint{networkOrder, number}};
  if (number != kMainPort) {
    target.Text += ":" + std::to_string(number);
  }
  return target;
}

}  // namespace zarvik::cli
