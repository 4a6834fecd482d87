#include "zarvik/protocol/scanner.h"

#include <algorithm>
#include <cstring>

#include "zarvik/protocol/wire.h"

namespace zarvik {
namespace {

// Only a byte 0x54 (ClockRecord) or 0xAA (CommandFrame) can start a structure,
// so the scan jumps from one such byte to the next with memchr: every byte in
// between would only have moved the position on by one.
const std::uint8_t* FindByte(const std::uint8_t* from, const std::uint8_t* end,
                             std::uint8_t value) {
  // memchr must not see the null pointer of an empty datagram.
  if (from == end) {
    return end;
  }
  const void* found = std::memchr(from, value, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

bool IsCommandFrameAt(const std::uint8_t* position, const std::uint8_t* end) {
  return end - position >= static_cast<std::ptrdiff_t>(kCommandFrameSize) && position[1] == 0x55 &&
         position[18] == 0xDE && position[19] == 0xAD;
}

bool IsClockRecordAt(const std::uint8_t* position, const std::uint8_t* end) {
  return end - position >= static_cast<std::ptrdiff_t>(kClockRecordSize) && position[1] == 0xAB &&
         IsAcceptedClockRecord(position);
}

}  // namespace

void ScanMainDatagram(const std::uint8_t* data, std::size_t length, TFrameSink& sink) {
  const std::uint8_t* const end = data + length;
  const std::uint8_t* position = data;
  const std::uint8_t* nextClock = FindByte(position, end, 0x54);
  const std::uint8_t* nextFrame = FindByte(position, end, 0xAA);
  for (;;) {
    if (nextClock < position) {
      nextClock = FindByte(position, end, 0x54);
    }
    if (nextFrame < position) {
      nextFrame = FindByte(position, end, 0xAA);
    }
    const std::uint8_t* candidate = std::min(nextClock, nextFrame);
    if (candidate == end) {
      return;
    }
    if (candidate == nextClock && IsClockRecordAt(candidate, end)) {
      sink.OnClockRecord(candidate);
      position = candidate + kClockRecordSize;
    } else if (candidate == nextFrame && IsCommandFrameAt(candidate, end)) {
      sink.OnCommandFrame(candidate);
      position = candidate + kCommandFrameSize;
    } else {
      position = candidate + 1;
    }
  }
}

void ScanAuxDatagram(const std::uint8_t* data, std::size_t length, TFrameSink& sink) {
  const std::uint8_t* const end = data + length;
  const std::uint8_t* position = data;
  for (;;) {
    const std::uint8_t* candidate = FindByte(position, end, 0xAA);
    if (candidate == end) {
      return;
    }
    if (IsCommandFrameAt(candidate, end)) {
      sink.OnCommandFrame(candidate);
      position = candidate + kCommandFrameSize;
    } else {
      position = candidate + 1;
    }
  }
}

}  // namespace zarvik
