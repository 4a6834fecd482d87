// A device's report, from the link that decodes it to the update engine and
// the programs that act on it.
#pragma once

#include <cstdint>

#include "zarvik/protocol/endpoint.h"

namespace zarvik {

// REPORT_STATE, REPORT_ERASED or REPORT_BLOCK_RESULT, with its value.
struct TDeviceReport {
  std::uint16_t Kind = 0;
  std::uint16_t Value = 0;
  // A frame's sender with the second device port when the frame came on the
  // auxiliary socket, else with the main port.
  TEndpoint Sender;
  // When the frame's datagram came, on vcl::Clock's monotonic microseconds;
  // 0 for a state the worker posted, whose datagram's time is not kept.
  std::int64_t Arrival = 0;
};

}  // namespace zarvik
