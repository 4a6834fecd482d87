// What the update engine needs from the world, and what it is told: the
// engine never sends, sleeps or reads a clock but through its port, and moves
// only when its owner hands it an event (a device's report, the tick it asked for).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zarvik/protocol/device_report.h"
#include "zarvik/protocol/endpoint.h"

namespace zarvik::update {

class TUpdatePort {
 public:
  virtual ~TUpdatePort() = default;
  // False when the platform refused the datagram; SendError tells why.
  virtual bool Send(const TEndpoint& to, std::span<const std::uint8_t> datagram) = 0;
  virtual std::string SendError() = 0;
  // On every broadcast-capable interface.
  virtual void Broadcast(std::span<const std::uint8_t> datagram, std::uint16_t port) = 0;
  // The monotonic clock in microseconds.
  virtual std::int64_t Now() = 0;
  // The engine's Tick is due at `at`, or nothing is due; replaces the request before.
  virtual void WakeAt(std::optional<std::int64_t> at) = 0;
};

}  // namespace zarvik::update
