// An endpoint and the socket address both platforms spell alike. Included by
// each platform's file after its own socket headers, which declare sockaddr_in.
#pragma once

#include "zarvik/protocol/endpoint.h"

namespace zarvik::net {

inline sockaddr_in MakeAddress(const TEndpoint& endpoint) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(endpoint.Port);
  result.sin_addr.s_addr = endpoint.Address.NetworkOrder();
  return result;
}

inline TEndpoint EndpointOf(const sockaddr_in& address) {
  return TEndpoint{TIpv4Address(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

}  // namespace zarvik::net
