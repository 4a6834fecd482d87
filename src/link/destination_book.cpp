#include "zarvik/link/destination_book.h"

#include <utility>

namespace zarvik {

std::vector<TInterfaceAddress> Ipv4Addresses(const std::vector<net::TInterfaceInfo>& interfaces) {
  std::vector<TInterfaceAddress> addresses;
  for (const net::TInterfaceInfo& entry : interfaces) {
    if (entry.Ipv4) {
      addresses.push_back({entry.Address, entry.Netmask});
    }
  }
  return addresses;
}

void TDestinationBook::SetTarget(vcl::String text) {
  std::lock_guard lock(FLock);
  FTarget = std::move(text);
}

void TDestinationBook::SetDeviceAddr(const TEndpoint& device) {
  std::lock_guard lock(FLock);
  FDeviceAddr = device;
}

std::optional<TEndpoint> TDestinationBook::DeviceAddr() {
  std::lock_guard lock(FLock);
  return FDeviceAddr;
}

void TDestinationBook::KeepInterfaces(const std::vector<net::TInterfaceInfo>& interfaces) {
  // Built before the lock is taken, so a sender does not wait for the allocations.
  std::vector<TInterfaceAddress> addresses = Ipv4Addresses(interfaces);
  std::lock_guard lock(FLock);
  FInterfaceAddresses = std::move(addresses);
}

bool TDestinationBook::IsUnicast(std::uint32_t address) {
  std::vector<TInterfaceAddress> interfaces;
  {
    std::lock_guard lock(FLock);
    interfaces = FInterfaceAddresses;
  }
  return IsUnicastDestination(address, interfaces);
}

std::optional<TEndpoint> TDestinationBook::UnicastDestination() {
  vcl::String target;
  std::optional<TEndpoint> destination;
  std::vector<TInterfaceAddress> interfaces;
  {
    std::lock_guard lock(FLock);
    target = FTarget;
    destination = FDeviceAddr;
    interfaces = FInterfaceAddresses;
  }
  // Parsed outside the lock: the text is read afresh on every send.
  if (!target.empty()) {
    destination = ParseTarget(vcl::ToAnsi(target));
  }
  if (!destination || !IsUnicastDestination(destination->Address.NetworkOrder(), interfaces)) {
    return std::nullopt;
  }
  return destination;
}

}  // namespace zarvik
