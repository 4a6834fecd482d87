// The kind of one device as its state reports show it: consoles and repeaters
// by their state word, a kind with a port of its own (a scoreboard) by having
// sent from that port once (whatever port it reports from later), decoders
// otherwise.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/target.h"
#include "zarvik/update/update_port.h"

namespace zarvik::update {

class TKindWatch {
 public:
  // A state report of the device.
  void Heard(const TDeviceReport& report);
  int Reports() const { return FReports; }
  // None before its first report.
  std::optional<TDeviceKind> Kind() const;
  std::optional<std::uint16_t> LastState() const;
  // The kind heard, when it is none of `wanted`.
  std::optional<TDeviceKind> Unwanted(std::initializer_list<TDeviceKind> wanted) const;

 private:
  int FReports = 0;
  std::uint16_t FLastState = 0;
  // The first own port of a kind it sent from; the main port while none.
  std::uint16_t FPort = kMainPort;
};

enum class TKindFit {
  Fits,                  // one of the kinds wanted, or not heard at all
  OtherKind,             // it answers as another kind
  ScoreboardOffItsPort,  // booted as a scoreboard, addressed off its kind's port
};

// Whether a command for `wanted` kinds, sent to `port`, may go to the device watched.
TKindFit FitOf(const TKindWatch& watch, std::uint16_t port,
               std::initializer_list<TDeviceKind> wanted);

}  // namespace zarvik::update
