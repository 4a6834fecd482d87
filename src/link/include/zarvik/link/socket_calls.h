// The platform's socket calls the link makes, as one replaceable table: the
// real net layer's by default; tests replace single calls to make them fail.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "zarvik/net/udp.h"
#include "zarvik/protocol/endpoint.h"

namespace zarvik {

struct TSocketCalls {
  std::function<net::SocketHandle()> Open = net::OpenUdp;
  std::function<bool(net::SocketHandle, const TEndpoint& local)> Bind = net::Bind;
  std::function<bool(net::SocketHandle)> SetBroadcast = net::SetBroadcast;
  std::function<bool(net::SocketHandle)> SetNonBlocking = net::SetNonBlocking;
  std::function<long(net::SocketHandle, const void* data, std::size_t length, const TEndpoint& to)>
      SendTo = net::SendTo;
  std::function<long(net::SocketHandle, void* buffer, std::size_t capacity, TEndpoint& from)>
      ReceiveFrom = net::ReceiveFrom;
  std::function<void(net::SocketHandle)> Close = net::Close;
  // The interface list Broadcast walks.
  std::function<std::vector<net::TInterfaceInfo>(net::SocketHandle)> ListInterfaces =
      [](net::SocketHandle socket) { return net::ListInterfaces(socket); };
};

}  // namespace zarvik
