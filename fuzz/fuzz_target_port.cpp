// Target texts with a port: a dotted address, a colon, then anything. The
// port is checked against a plain reading of "%d" (blanks, a sign, decimal
// digits within 32 bits, the rest ignored): the destination must carry that
// number's low 16 bits, and without such a number there is no destination.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "zarvik/protocol/target.h"

namespace {

bool IsBlank(char character) {
  return character == ' ' || (character >= '\t' && character <= '\r');
}

bool IsDigit(char character) {
  return character >= '0' && character <= '9';
}

std::optional<std::int32_t> PlainPort(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t index = 0;
  while (index < text.size() && IsBlank(text[index])) {
    ++index;
  }
  bool negative = false;
  if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
    negative = text[index] == '-';
    ++index;
  }
  if (index == text.size() || !IsDigit(text[index])) {
    return std::nullopt;
  }
  std::int64_t magnitude = 0;
  for (; index < text.size() && IsDigit(text[index]); ++index) {
    magnitude = magnitude * 10 + (text[index] - '0');
    if (magnitude > std::int64_t{1} << 31) {
      return std::nullopt;
    }
  }
  if (!negative && magnitude > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) {
    return 0;
  }
  const std::string address = std::to_string(data[0]) + "." + std::to_string(data[1]) + "." +
                              std::to_string(data[2]) + "." + std::to_string(data[3]);
  const std::string_view portText(reinterpret_cast<const char*>(data + 4), size - 4);
  const std::optional<zarvik::TEndpoint> destination =
      zarvik::ParseTarget(address + ":" + std::string(portText));
  const std::optional<std::uint32_t> expectedAddress = zarvik::ParseInetAddr(address);
  const std::optional<std::int32_t> expectedPort = PlainPort(portText);
  if (!expectedAddress || !expectedPort) {
    if (destination) {
      std::abort();
    }
    return 0;
  }
  if (destination != zarvik::TEndpoint{zarvik::TIpv4Address(*expectedAddress),
                                       static_cast<std::uint16_t>(*expectedPort)}) {
    std::abort();
  }
  return 0;
}
