#include "targets.h"

#include <charconv>

#include "console.h"
#include "zarvik/link/data_exchange_thread.h"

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

std::optional<std::uint32_t> ParseAddress(const std::string& text, std::string_view address) {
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
    ReportError(
        "\"" + text +
        "\": a number with a leading zero is not taken (elsewhere it reads as octal); write " +
        *plain);
  } else {
    ReportError("not a device address: \"" + text + "\" (" + kAddressForm + ")");
  }
  return std::nullopt;
}

std::optional<std::uint16_t> ParsePort(const std::string& text, std::string_view port) {
  const std::optional<unsigned> number = Decimal(port, 5);
  if (!number || *number < 1 || *number > 65535) {
    ReportError("\"" + text + "\": the port is a number from 1 to 65535, and nothing follows it");
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*number);
}

// The one place a parsed target is judged as a destination before use.
bool IsDeviceDestination(const TTarget& target) {
  if (!IsUnicastDestination(target.Destination.Address, LocalInterfaceAddresses())) {
    ReportError("\"" + target.Text +
                "\" is a broadcast, multicast or unspecified address, not one device");
    return false;
  }
  return true;
}

}  // namespace

std::optional<TTarget> ParseTargetText(const std::string& text, bool scoreboard) {
  const std::size_t colon = text.find(':');
  const std::string_view address = std::string_view(text).substr(0, colon);
  const std::optional<std::uint32_t> parsedAddress = ParseAddress(text, address);
  if (!parsedAddress) {
    return std::nullopt;
  }
  std::optional<std::uint16_t> port = scoreboard ? kSecondDevicePort : kMainPort;
  if (colon != std::string::npos) {
    port = ParsePort(text, std::string_view(text).substr(colon + 1));
  }
  if (!port) {
    return std::nullopt;
  }
  TTarget target{FormatInetAddr(*parsedAddress), TEndpoint{*parsedAddress, *port}};
  if (*port != kMainPort) {
    target.Text += ":" + std::to_string(*port);
  }
  if (!IsDeviceDestination(target)) {
    return std::nullopt;
  }
  return target;
}

std::optional<std::vector<TTarget>> ParseTargets(const std::vector<std::string>& texts,
                                                 bool scoreboard) {
  std::vector<TTarget> targets;
  for (const std::string& text : texts) {
    std::optional<TTarget> target = ParseTargetText(text, scoreboard);
    if (!target) {
      return std::nullopt;
    }
    targets.push_back(std::move(*target));
  }
  return targets;
}

}  // namespace zarvik::cli
