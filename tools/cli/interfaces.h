// The networks a scan's probes are broadcast on, to name them when nobody
// answers: a laptop on the wrong network shows at a glance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarvik::cli {

struct TProbedNetwork {
  std::string Interface;  // empty where the platform gives no name
  std::uint32_t Address;  // network order
  std::uint32_t Netmask;  // network order
};

// IPv4 interfaces that are up and can broadcast, as the link picks them.
std::vector<TProbedNetwork> ProbedNetworks();

}  // namespace zarvik::cli
