/*
 * Takes the networks from the system's getifaddrs list; when that call fails the answer is empty,
 * the same as when no interface fits.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "Interfaces.h"

namespace zarvik::cli {

std::vector<TProbedNetwork> ProbedNetworks() {
  std::vector<TProbedNetwork> networks;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return networks;
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An entry may carry no address, so null is tested before the family, and the family before
    // the casts to sockaddr_in below.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
        entry->ifa_netmask == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
        (entry->ifa_flags & IFF_BROADCAST) == 0) {
      continue;
    }
    networks.push_back({entry->ifa_name,
                        reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr,
                        reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr});
  }
  freeifaddrs(list);
  return networks;
}

}  // namespace zarvik::cli
