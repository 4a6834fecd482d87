// Runs a received datagram through everything the receive loop does with it:
// the text tests and both frame scanners. The scanners are checked against a
// plain byte-by-byte scan, which is slow but obviously right.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "zarvik/protocol/scanner.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/windows1251.h"
#include "zarvik/protocol/wire.h"

namespace {

using TEvents = std::vector<std::pair<char, const std::uint8_t*>>;

// Keeps a letter for the kind and the pointer into the input, so comparing two event lists checks
// kind, order and position together. The pointers match only when both scans walk the same buffer.
class TCollectingSink : public zarvik::TFrameSink {
 public:
  void OnCommandFrame(const std::uint8_t* frame) override { FEvents.emplace_back('F', frame); }
  void OnClockRecord(const std::uint8_t* record) override { FEvents.emplace_back('C', record); }
  TEvents FEvents;
};

// The length is tested before either byte is read: with offset 18 at least 20 bytes must remain,
// or the answer is false.
bool HasAt(const std::uint8_t* position, std::size_t remaining, std::size_t offset,
           std::uint8_t first, std::uint8_t second) {
  return remaining >= offset + 2 && position[offset] == first && position[offset + 1] == second;
}

TEvents PlainScan(const std::uint8_t* data, std::size_t length, bool withClockRecords) {
  TEvents events;
  std::size_t position = 0;
  while (position < length) {
    const std::uint8_t* at = data + position;
    const std::size_t remaining = length - position;
    if (withClockRecords && HasAt(at, remaining, 0, 0x54, 0xAB)) {
      if (remaining >= zarvik::kClockRecordSize && zarvik::IsAcceptedClockRecord(at)) {
        events.emplace_back('C', at);
        position += zarvik::kClockRecordSize;
      } else {
        // A refused or cut-off record moves the scan by one byte only, so a structure that starts
        // inside it is still found.
        position += 1;
      }
    } else if (remaining >= zarvik::kCommandFrameSize && HasAt(at, remaining, 0, 0xAA, 0x55) &&
               HasAt(at, remaining, 18, 0xDE, 0xAD)) {
      events.emplace_back('F', at);
      // An accepted frame is passed over whole, so marker bytes within it cannot report a second
      // frame.
      position += zarvik::kCommandFrameSize;
    } else {
      position += 1;
    }
  }
  return events;
}

void CheckScanners(const std::uint8_t* data, std::size_t size) {
  TCollectingSink mainSink;
  zarvik::ScanMainDatagram(data, size, mainSink);
  if (mainSink.FEvents != PlainScan(data, size, true)) {
    std::abort();
  }
  TCollectingSink auxSink;
  zarvik::ScanAuxDatagram(data, size, auxSink);
  // Clock records are off here: 54 AB counts as ordinary bytes, and only command frames are
  // expected.
  if (auxSink.FEvents != PlainScan(data, size, false)) {
    std::abort();
  }
}

void CheckTexts(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zarvik::ParseGpsCalib(text);
  if (zarvik::IsRepeaterText(text) && zarvik::IsScoreboardText(text)) {
    std::abort();
  }
  if (const auto encoded = zarvik::EncodeWindows1251(text)) {
    // Windows-1251 takes one byte a character, so the encoded text can never outgrow its source.
    if (encoded->size() > size) {
      std::abort();
    }
    const auto datagram = zarvik::ScoreboardBootDatagram(*encoded, "sb2309");
    // No datagram at all is an accepted answer; one that exactly fills the buffer passes too.
    if (datagram && datagram->size() > zarvik::kBootTextBufferSize) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > zarvik::kMaxDatagramSize) {
    return 0;
  }
  CheckScanners(data, size);
  CheckTexts(data, size);
  return 0;
}
