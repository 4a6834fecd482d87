// The sockets and the event loop around the devices: one thread, one poll().
#pragma once

#include "device.h"
#include "faults.h"
#include "options.h"

#include "zarvik/net/udp.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zarvik::devsim {

class TSimulator {
 public:
  TSimulator(const TOptions& options, TEventSink& log);
  ~TSimulator();
  TSimulator(const TSimulator&) = delete;
  TSimulator& operator=(const TSimulator&) = delete;

  // Binds every socket; false with a message when an address is missing here.
  bool Open(std::string& error);
  // Runs until SIGTERM or SIGINT, then logs each device's final state.
  int Run();

 private:
  struct TSlot {
    std::unique_ptr<TDevice> Device;
    TFaultShaper Shaper;
    net::SocketHandle Socket = net::kInvalidSocket;
    net::SocketHandle AnswerSocket = net::kInvalidSocket;  // answer-from
  };
  struct TBroadcastListener {
    TEndpoint Local;
    std::uint32_t Netmask;
    net::SocketHandle Socket;
  };
  struct TPending {
    std::size_t Slot;
    std::vector<std::uint8_t> Bytes;
    TEndpoint To;
  };

  bool OpenBroadcastListeners(std::string& error);
  void Receive(net::SocketHandle socket, const std::vector<std::size_t>& slots);
  void Deliver(std::size_t slot, std::span<const std::uint8_t> datagram, TEndpoint peer,
               TClock now);
  // `now` is the clock the device saw, so what it delays stays in its order.
  void Send(std::size_t slot, std::vector<TOutgoing> outgoing, std::int64_t now);
  void Transmit(const TPending& pending);
  void TransmitDue(std::int64_t now);
  void RunDue();
  int PollTimeoutMilliseconds() const;
  TLogRecord DatagramRecord(std::string_view event, std::size_t slot, TEndpoint peer,
                            std::span<const std::uint8_t> datagram) const;

  const TOptions& FOptions;
  TEventSink& FLog;
  std::vector<TSlot> FSlots;
  std::vector<TBroadcastListener> FListeners;
  std::multimap<std::int64_t, TPending> FPending;  // by due time
  std::vector<std::uint8_t> FBuffer;
};

}  // namespace zarvik::devsim
