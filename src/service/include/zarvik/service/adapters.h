// The network adapters a run probes and broadcasts on: every one that can
// broadcast, or those the operator chooses by name or own address.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zarvik::service {

struct TProbedNetwork {
  std::string Interface;  // empty where the platform gives no name
  std::uint32_t Address;  // network order
  std::uint32_t Netmask;  // network order
};

// IPv4 interfaces that are up and can broadcast, as the link picks them.
std::vector<TProbedNetwork> BroadcastNetworks();
// Those of `chosen` (own addresses) among them; every one when it is empty.
std::vector<TProbedNetwork> ProbedNetworks(const std::vector<std::uint32_t>& chosen);

// A name that chooses no adapter, beside the adapters there are.
struct TUnknownAdapter {
  std::string Name;
  std::vector<TProbedNetwork> Networks;
};

// The own addresses of the adapters `names` choose, each an adapter's name or
// its own address; the first name that chooses none.
std::variant<std::vector<std::uint32_t>, TUnknownAdapter> ChosenInterfaces(
    const std::vector<std::string>& names);

}  // namespace zarvik::service
