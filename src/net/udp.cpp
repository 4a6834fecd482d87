// What every platform's socket seam builds the same way on its own calls.
#include "zarvik/net/udp.h"

namespace zarvik::net {

int WaitReadable(SocketHandle socket, long timeoutMicroseconds) {
  const std::optional<TReadable> readable =
      WaitReadable(socket, kInvalidSocket, timeoutMicroseconds);
  return readable ? static_cast<int>(readable->First) : -1;
}

}  // namespace zarvik::net
