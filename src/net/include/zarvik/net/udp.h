// A thin seam over the platform's UDP sockets and interface list: one file per
// platform behind it (POSIX with getifaddrs; Winsock with SIO_GET_INTERFACE_LIST).
// Endpoints as TEndpoint has them: address network order, port host order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/protocol/endpoint.h"

namespace zarvik::net {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// Starts and releases the platform's socket library (no-ops on POSIX).
void Startup();
void Cleanup();

// Every device of a track answers a broadcast probe at once, while answers to
// blocks are on the way: the system's default receive buffer holds about 256
// small datagrams, and those beyond it are lost while the reader is busy.
inline constexpr int kReceiveBufferBytes = 1 << 20;

SocketHandle OpenUdp();
void Close(SocketHandle socket);
bool Bind(SocketHandle socket, const TEndpoint& local);
bool SetNonBlocking(SocketHandle socket);
bool SetBroadcast(SocketHandle socket);
// Sends one datagram; the number of bytes taken, or -1.
long SendTo(SocketHandle socket, const void* data, std::size_t length, const TEndpoint& to);
// 1 when a datagram waits, 0 after `timeoutMicroseconds` without one, -1 on error.
int WaitReadable(SocketHandle socket, long timeoutMicroseconds);
// Which of two sockets have a datagram waiting.
struct TReadable {
  bool First = false;
  bool Second = false;
};
// Waits for a datagram on either socket; a kInvalidSocket among them is left
// out. Nothing on an error or when neither can be waited on.
std::optional<TReadable> WaitReadable(SocketHandle first, SocketHandle second,
                                      long timeoutMicroseconds);
// Receives one datagram; the byte count, 0, or -1 (nothing waiting on a
// non-blocking socket, or an error).
long ReceiveFrom(SocketHandle socket, void* buffer, std::size_t capacity, TEndpoint& from);
// The local port a socket is bound to, 0 if unknown.
std::uint16_t LocalPort(SocketHandle socket);

struct TInterfaceInfo {
  std::uint32_t Address;  // network order
  std::uint32_t Netmask;  // network order
  bool Ipv4;
  bool Up;
  bool Broadcast;    // the interface can broadcast (not loopback or point-to-point)
  std::string Name;  // empty where the platform gives no name
};

// At most `maxEntries` interfaces, in the platform's order; empty on failure.
std::vector<TInterfaceInfo> ListInterfaces(SocketHandle socket, std::size_t maxEntries = 64);

// inet_addr("127.0.0.1") in network order, without the platform's headers.
std::uint32_t Ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

}  // namespace zarvik::net
