// Whether a target's address reaches one device, judged before anything is sent.
#pragma once

#include "zarvik/protocol/ipv4_address.h"

namespace zarvik::service {

// No broadcast, multicast or unspecified address, on this machine's networks.
bool IsOneDevice(TIpv4Address address);

}  // namespace zarvik::service
