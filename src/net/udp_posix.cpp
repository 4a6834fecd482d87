// POSIX sockets and getifaddrs behind the socket seam.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "socket_address.h"
#include "zarvik/net/udp.h"

namespace zarvik::net {
namespace {

// OpenUdp stored an int in the wider handle, so narrowing loses nothing; kInvalidSocket becomes
// -1, which system calls refuse.
int Descriptor(SocketHandle socket) {
  return static_cast<int>(socket);
}

// The null check matters for netmasks, which getifaddrs may leave out; such an entry gets mask 0.
std::uint32_t AddressOf(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) {
    return 0;
  }
  return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

}  // namespace

void Startup() {}
void Cleanup() {}

SocketHandle OpenUdp() {
  const int descriptor = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (descriptor < 0) {
    return kInvalidSocket;
  }
  // The system caps the size (net.core.rmem_max); a smaller buffer still works.
  const int bytes = kReceiveBufferBytes;
  ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  return descriptor;
}

void Close(SocketHandle socket) {
  if (socket != kInvalidSocket) {
    ::close(Descriptor(socket));
  }
}

bool Bind(SocketHandle socket, const TEndpoint& local) {
  const sockaddr_in address = MakeAddress(local);
  return ::bind(Descriptor(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
         0;
}

bool SetNonBlocking(SocketHandle socket) {
  // F_SETFL replaces all the status flags, so the current ones are read first and kept.
  const int flags = ::fcntl(Descriptor(socket), F_GETFL, 0);
  return flags >= 0 && ::fcntl(Descriptor(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

// Without this option the system refuses a send to a broadcast address.
bool SetBroadcast(SocketHandle socket) {
  const int on = 1;
  return ::setsockopt(Descriptor(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

long SendTo(SocketHandle socket, const void* data, std::size_t length, const TEndpoint& to) {
  const sockaddr_in remote = MakeAddress(to);
  return ::sendto(Descriptor(socket), data, length, 0, reinterpret_cast<const sockaddr*>(&remote),
                  sizeof remote);
}

std::optional<TReadable> WaitReadable(SocketHandle first, SocketHandle second,
                                      long timeoutMicroseconds) {
  fd_set readSet;
  FD_ZERO(&readSet);
  // Stays -1 while no valid socket has been added; select needs the highest descriptor plus one.
  int highest = -1;
  for (const SocketHandle socket : {first, second}) {
    if (socket == kInvalidSocket) {
      continue;
    }
    // select cannot watch a descriptor at or past FD_SETSIZE; treat it as an error.
    if (socket < 0 || socket >= FD_SETSIZE) {
      return std::nullopt;
    }
    FD_SET(Descriptor(socket), &readSet);
    highest = std::max(highest, Descriptor(socket));
  }
  // With an empty set select would merely sleep out the timeout and look like a quiet network.
  if (highest < 0) {
    return std::nullopt;
  }
  timeval wait{};
  // The microseconds part must stay below a million: 1,500,000 becomes 1 second and 500,000
  // microseconds.
  wait.tv_sec = timeoutMicroseconds / 1'000'000;
  wait.tv_usec = timeoutMicroseconds % 1'000'000;
  // A timeout returns 0 with the set cleared, so both answers below are false. A signal that
  // interrupts the wait counts as an error here.
  if (::select(highest + 1, &readSet, nullptr, nullptr, &wait) < 0) {
    return std::nullopt;
  }
  // The handle is tested first because FD_ISSET on -1 would read outside the set.
  const auto isSet = [&readSet](SocketHandle socket) {
    return socket != kInvalidSocket && FD_ISSET(Descriptor(socket), &readSet);
  };
  return TReadable{isSet(first), isSet(second)};
}

long ReceiveFrom(SocketHandle socket, void* buffer, std::size_t capacity, TEndpoint& from) {
  sockaddr_in remote{};
  socklen_t remoteLength = sizeof remote;
  const ssize_t count = ::recvfrom(Descriptor(socket), buffer, capacity, 0,
                                   reinterpret_cast<sockaddr*>(&remote), &remoteLength);
  if (count < 0) {
    return -1;
  }
  from = EndpointOf(remote);
  return static_cast<long>(count);
}

// A socket not yet bound also gives 0, since its port is still zero.
std::uint16_t LocalPort(SocketHandle socket) {
  sockaddr_in local{};
  socklen_t localLength = sizeof local;
  if (::getsockname(Descriptor(socket), reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

std::vector<TInterfaceInfo> ListInterfaces(SocketHandle /*socket*/, std::size_t maxEntries) {
  std::vector<TInterfaceInfo> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    return result;
  }
  // Skipped entries do not count towards `maxEntries`. An interface with two IPv4 addresses
  // appears twice, once for each.
  for (const ifaddrs* entry = list; entry != nullptr && result.size() < maxEntries;
       entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    TInterfaceInfo info{};
    info.Address = AddressOf(entry->ifa_addr);
    info.Netmask = AddressOf(entry->ifa_netmask);
    info.Ipv4 = true;
    info.Up = (entry->ifa_flags & IFF_UP) != 0;
    info.Broadcast = (entry->ifa_flags & IFF_BROADCAST) != 0;
    // The string takes its own copy, which must happen before freeifaddrs releases the list.
    info.Name = entry->ifa_name;
    result.push_back(info);
  }
  ::freeifaddrs(list);
  return result;
}

std::uint32_t Ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t address = 0;
  std::memcpy(&address, bytes, sizeof address);
  return address;
}

}  // namespace zarvik::net
