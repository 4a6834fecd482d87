// Finds CommandFrames and ClockRecords at every byte position of a datagram.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvik {

class TFrameSink {
 public:
  virtual ~TFrameSink() = default;
  // 20 bytes with both markers.
  virtual void OnCommandFrame(const std::uint8_t* frame) = 0;
  // 26 bytes that passed IsAcceptedClockRecord.
  virtual void OnClockRecord(const std::uint8_t* record) = 0;
};

// The scan of a datagram from the main socket: ClockRecords first, then frames.
void ScanMainDatagram(const std::uint8_t* data, std::size_t length, TFrameSink& sink);
// The scan of a datagram from the auxiliary socket: CommandFrames only.
void ScanAuxDatagram(const std::uint8_t* data, std::size_t length, TFrameSink& sink);

}  // namespace zarvik
