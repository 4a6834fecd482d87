// Where the link's unicast sends go: the target text, the default device and
// the local interfaces, whose broadcast addresses are never a device's. Shared
// by the main thread and the worker; each call holds the lock only to copy.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "vcl/system.h"
#include "zarvik/net/udp.h"
#include "zarvik/protocol/endpoint.h"
#include "zarvik/protocol/target.h"

namespace zarvik {

class TDestinationBook {
 public:
  void SetTarget(vcl::String text);
  // The default destination: set at the link's start, then moved by every
  // device frame to its sender.
  void SetDeviceAddr(const TEndpoint& device);
  std::optional<TEndpoint> DeviceAddr();
  // Keeps the IPv4 interfaces of `interfaces` for telling broadcasts apart.
  void KeepInterfaces(const std::vector<net::TInterfaceInfo>& interfaces);

  // No broadcast, multicast or unspecified address of this host's networks.
  bool IsUnicast(std::uint32_t address);
  // The target text's destination, else the default; nothing for a text that
  // is no address or no unicast address.
  std::optional<TEndpoint> UnicastDestination();

 private:
  std::mutex FLock;
  vcl::String FTarget;
  std::optional<TEndpoint> FDeviceAddr;
  std::vector<TInterfaceAddress> FInterfaceAddresses;
};

// The IPv4 entries of an interface list, as IsUnicastDestination takes them.
std::vector<TInterfaceAddress> Ipv4Addresses(const std::vector<net::TInterfaceInfo>& interfaces);

}  // namespace zarvik
