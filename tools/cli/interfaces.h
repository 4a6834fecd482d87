// The network adapters a run probes and broadcast on: every one that can
// broadcast, or those --interface chooses; named when nobody answers, so that
// a laptop on the wrong network shows at a glance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvik::cli {

struct TProbedNetwork {
  std::string Interface;  // empty where the platform gives no name
  std::uint32_t Address;  // network order
  std::uint32_t Netmask;  // network order
};

// IPv4 interfaces that are up and can broadcast, as the link picks them;
// only those of `chosen` (own addresses) unless it is empty.
std::vector<TProbedNetwork> ProbedNetworks(const std::vector<std::uint32_t>& chosen);

// The own addresses of the adapters `names` choose, each an adapter's name or
// its own address; nothing, with the error told, when one chooses none.
std::optional<std::vector<std::uint32_t>> ChosenInterfaces(const std::vector<std::string>& names);

}  // namespace zarvik::cli
