#include "interfaces.h"

#include "zarvik/net/udp.h"

namespace zarvik::cli {

std::vector<TProbedNetwork> ProbedNetworks() {
  net::Startup();
  const net::SocketHandle socket = net::OpenUdp();
  std::vector<TProbedNetwork> networks;
  for (const net::TInterfaceInfo& entry : net::ListInterfaces(socket)) {
    if (entry.ipv4 && entry.up && entry.broadcast && entry.netmask != 0) {
      networks.push_back({entry.name, entry.address, entry.netmask});
    }
  }
  net::Close(socket);
  net::Cleanup();
  return networks;
}

}  // namespace zarvik::cli
