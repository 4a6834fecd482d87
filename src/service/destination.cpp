#include "zarvik/service/destination.h"

#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/protocol/target.h"

namespace zarvik::service {

bool IsOneDevice(TIpv4Address address) {
  return IsUnicastDestination(address.NetworkOrder(), LocalInterfaceAddresses());
}

}  // namespace zarvik::service
