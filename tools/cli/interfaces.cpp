/*
 * Asks the net layer for the interfaces through a short-lived UDP socket and keeps those a
 * broadcast can use; an entry with a zero netmask is dropped.
 */
#include "interfaces.h"

#include "zarvik/net/udp.h"

namespace zarvik::cli {

std::vector<TProbedNetwork> ProbedNetworks() {
  net::Startup();
  const net::SocketHandle socket = net::OpenUdp();
  std::vector<TProbedNetwork> networks;
  for (const net::TInterfaceInfo& entry : net::ListInterfaces(socket)) {
    if (entry.Ipv4 && entry.Up && entry.Broadcast && entry.Netmask != 0) {
      networks.push_back({entry.Name, entry.Address, entry.Netmask});
    }
  }
  net::Close(socket);
  net::Cleanup();
  return networks;
}

}  // namespace zarvik::cli
