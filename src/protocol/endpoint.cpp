#include "zarvik/protocol/endpoint.h"

#include <array>
#include <cstring>

namespace zarvik {

std::string FormatInetAddr(std::uint32_t address) {
  std::array<std::uint8_t, 4> bytes{};
  std::memcpy(bytes.data(), &address, sizeof address);
  std::string text;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (index > 0) {
      text.push_back('.');
    }
    text.append(std::to_string(bytes[index]));
  }
  return text;
}

std::string FormatEndpoint(const TEndpoint& endpoint) {
  return FormatInetAddr(endpoint.Address) + ':' + std::to_string(endpoint.Port);
}

}  // namespace zarvik
