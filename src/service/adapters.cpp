#include "zarvik/service/adapters.h"

#include <algorithm>
#include <optional>

#include "zarvik/net/udp.h"
#include "zarvik/protocol/target.h"

namespace zarvik::service {

std::vector<TProbedNetwork> BroadcastNetworks() {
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

std::vector<TProbedNetwork> ProbedNetworks(const std::vector<std::uint32_t>& chosen) {
  std::vector<TProbedNetwork> networks = BroadcastNetworks();
  std::erase_if(networks, [&](const TProbedNetwork& network) {
    return !chosen.empty() &&
           std::find(chosen.begin(), chosen.end(), network.Address) == chosen.end();
  });
  return networks;
}

std::variant<std::vector<std::uint32_t>, TUnknownAdapter> ChosenInterfaces(
    const std::vector<std::string>& names) {
  std::vector<TProbedNetwork> networks = BroadcastNetworks();
  std::vector<std::uint32_t> chosen;
  for (const std::string& name : names) {
    const std::optional<std::uint32_t> address = ParseInetAddr(name);
    const auto found =
        std::find_if(networks.begin(), networks.end(), [&](const TProbedNetwork& network) {
          return network.Interface == name || (address && network.Address == *address);
        });
    if (found == networks.end()) {
      return TUnknownAdapter{name, std::move(networks)};
    }
    chosen.push_back(found->Address);
  }
  return chosen;
}

}  // namespace zarvik::service
