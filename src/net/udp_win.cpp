// Winsock 2 behind the UDP seam.
#include <winsock2.h>
// After winsock2.h, which it builds on.
#include <mswsock.h>
#include <ws2tcpip.h>

#include <array>
#include <initializer_list>

#include "socket_address.h"
#include "zarvik/net/udp.h"

namespace zarvik::net {
namespace {

// Puts IPv4 datagram sockets behind SocketHandle and TEndpoint, so that callers need no Winsock
// types. Startup has to come before the first socket call and Cleanup after the last, since
// Winsock works only between the two. A socket goes from OpenUdp through its options and Bind to
// SendTo, WaitReadable and ReceiveFrom, and ends in Close. The functions share no state of their
// own: handle and endpoint are converted anew on each call.
SOCKET Native(SocketHandle socket) {
  return socket == kInvalidSocket ? INVALID_SOCKET : static_cast<SOCKET>(socket);
}

// Winsock takes lengths as int; a datagram never comes near that limit, but a
// caller's capacity may.
int ClampLength(std::size_t length) {
  // Without the cap a capacity of 0x80000000 would turn negative in the cast.
  constexpr std::size_t kMost = 0x7FFFFFFF;
  return static_cast<int>(length < kMost ? length : kMost);
}

}  // namespace

void Startup() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

void Cleanup() {
  WSACleanup();
}

SocketHandle OpenUdp() {
  SOCKET result = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (result == INVALID_SOCKET) {
    return kInvalidSocket;
  }
  // A smaller buffer than asked for still works.
  const int bytes = kReceiveBufferBytes;
  setsockopt(result, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
  // Otherwise an ICMP "port unreachable" from a restarting device fails the
  // next recvfrom with WSAECONNRESET. A system without the control keeps the
  // socket as it was, which still works.
  BOOL reportUnreachable = FALSE;
  DWORD returned = 0;
  WSAIoctl(result, SIO_UDP_CONNRESET, &reportUnreachable, sizeof reportUnreachable, nullptr, 0,
           &returned, nullptr, nullptr);
  return static_cast<SocketHandle>(result);
}

void Close(SocketHandle socket) {
  if (socket != kInvalidSocket) {
    closesocket(Native(socket));
  }
}

bool Bind(SocketHandle socket, const TEndpoint& local) {
  sockaddr_in address = MakeAddress(local);
  return bind(Native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool SetNonBlocking(SocketHandle socket) {
  u_long on = 1;
  return ioctlsocket(Native(socket), FIONBIO, &on) == 0;
}

// Without this option Winsock refuses a send to a broadcast address.
bool SetBroadcast(SocketHandle socket) {
  BOOL on = TRUE;
  return setsockopt(Native(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                    sizeof on) == 0;
}

long SendTo(SocketHandle socket, const void* data, std::size_t length, const TEndpoint& to) {
  sockaddr_in target = MakeAddress(to);
  int sent = sendto(Native(socket), static_cast<const char*>(data), ClampLength(length), 0,
                    reinterpret_cast<const sockaddr*>(&target), sizeof target);
  // A result of 0 is a success, an empty datagram; only -1 means failure.
  return sent == SOCKET_ERROR ? -1 : sent;
}

// Either handle may be kInvalidSocket and is then left out of the wait. A timeout answers a
// TReadable with both flags false, while nullopt means there was nothing to wait on or select
// failed.
std::optional<TReadable> WaitReadable(SocketHandle first, SocketHandle second,
                                      long timeoutMicroseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  for (const SocketHandle socket : {first, second}) {
    if (socket != kInvalidSocket) {
      FD_SET(Native(socket), &readable);
    }
  }
  // select refuses an empty set.
  if (readable.fd_count == 0) {
    return std::nullopt;
  }
  // 1500000 microseconds become 1 second and 500000 microseconds.
  timeval timeout{timeoutMicroseconds / 1'000'000, timeoutMicroseconds % 1'000'000};
  // Winsock ignores the first argument. On return the set holds only the sockets that are ready,
  // so it must be read after this call.
  if (select(0, &readable, nullptr, nullptr, &timeout) == SOCKET_ERROR) {
    return std::nullopt;
  }
  const auto isSet = [&readable](SocketHandle socket) {
    return socket != kInvalidSocket && FD_ISSET(Native(socket), &readable) != 0;
  };
  return TReadable{isSet(first), isSet(second)};
}

long ReceiveFrom(SocketHandle socket, void* buffer, std::size_t capacity, TEndpoint& from) {
  sockaddr_in sender{};
  int senderLength = sizeof sender;
  int received = recvfrom(Native(socket), static_cast<char*>(buffer), ClampLength(capacity), 0,
                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
  if (received == SOCKET_ERROR) {
    return -1;
  }
  from = EndpointOf(sender);
  return received;
}

std::uint16_t LocalPort(SocketHandle socket) {
  sockaddr_in local{};
  int localLength = sizeof local;
  if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
    // Port 0 stands for failure; a bound socket has a nonzero port, even when it was bound to 0
    // and the system chose one.
    return 0;
  }
  return ntohs(local.sin_port);
}

std::vector<TInterfaceInfo> ListInterfaces(SocketHandle socket, std::size_t maxEntries) {
  constexpr std::size_t kBufferEntries = 64;
  std::array<INTERFACE_INFO, kBufferEntries> entries{};
  DWORD bytes = 0;
  if (WSAIoctl(Native(socket), SIO_GET_INTERFACE_LIST, nullptr, 0, entries.data(),
               static_cast<DWORD>(sizeof entries), &bytes, nullptr, nullptr) != 0) {
    return {};
  }
  // The call reports bytes written, so dividing by the entry size gives the number of interfaces
  // filled in.
  std::size_t count = bytes / sizeof(INTERFACE_INFO);
  if (count > maxEntries) {
    count = maxEntries;
  }
  std::vector<TInterfaceInfo> result;
  result.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const INTERFACE_INFO& entry = entries[i];
    result.push_back({entry.iiAddress.AddressIn.sin_addr.s_addr,
                      entry.iiNetmask.AddressIn.sin_addr.s_addr,
                      entry.iiAddress.Address.sa_family == AF_INET,
                      (entry.iiFlags & IFF_UP) != 0,
                      (entry.iiFlags & IFF_BROADCAST) != 0,
                      {}});
  }
  return result;
}

std::uint32_t Ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  // Ipv4(192, 168, 66, 1) builds 0xC0A84201, and htonl puts 192 in the lowest-addressed byte, as
  // TEndpoint wants it.
  return htonl((std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d);
}

}  // namespace zarvik::net
