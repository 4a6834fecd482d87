#include "zarvik/protocol/endpoint.h"

#include "zarvik/protocol/ipv4_address.h"

namespace zarvik {

std::string FormatInetAddr(std::uint32_t address) {
  return TIpv4Address(address).Text();
}

std::string FormatEndpoint(const TEndpoint& endpoint) {
  return endpoint.Address.Text() + ':' + std::to_string(endpoint.Port);
}

}  // namespace zarvik
