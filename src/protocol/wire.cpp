/*
 * Lays out and reads the fixed-size binary structures of the protocol: command frames, block
 * frames and clock records, with numbers in little-endian order at fixed offsets. The readers take
 * bare pointers and check no length, so the caller must have made sure that the whole structure is
 * there. A clock answer is made in two steps, the body first and the seal last, because the
 * checksum covers the other bytes.
 */
#include "zarvik/protocol/wire.h"

#include <algorithm>

namespace zarvik {

std::uint16_t ReadLe16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t ReadLe32(const std::uint8_t* bytes) {
  // The casts come before the shifts: a byte of 0x80 or more shifted by 24 as a signed int would
  // reach the sign bit.
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint64_t ReadLe64(const std::uint8_t* bytes) {
  return static_cast<std::uint64_t>(ReadLe32(bytes)) |
         (static_cast<std::uint64_t>(ReadLe32(bytes + 4)) << 32);
}

void WriteLe16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void WriteLe32(std::uint8_t* bytes, std::uint32_t value) {
  for (int index = 0; index < 4; ++index) {
    bytes[index] = static_cast<std::uint8_t>(value >> (8 * index));
  }
}

void WriteLe64(std::uint8_t* bytes, std::uint64_t value) {
  WriteLe32(bytes, static_cast<std::uint32_t>(value));
  WriteLe32(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}

CommandFrame MakeCommandFrame(std::uint16_t command, std::uint16_t value) {
  // Zeroed first, so the bytes between the command and the value go out as 0 unless a caller such
  // as MakeEnterBootFrame fills them.
  CommandFrame frame{};
  WriteLe16(&frame[0], kCommandStartMarker);
  WriteLe16(&frame[2], command);
  WriteLe16(&frame[16], value);
  WriteLe16(&frame[18], kEndMarker);
  return frame;
}

CommandFrame MakeEnterBootFrame(std::uint32_t guardWord1, std::uint32_t guardWord2) {
  CommandFrame frame = MakeCommandFrame(CMD_ENTER_BOOT);
  WriteLe32(&frame[6], guardWord1);
  WriteLe32(&frame[10], guardWord2);
  return frame;
}

std::uint16_t FrameCommand(const std::uint8_t* frame) {
  return ReadLe16(frame + 2);
}

std::uint16_t FrameValue(const std::uint8_t* frame) {
  return ReadLe16(frame + 16);
}

bool HasCommandFrameMarkers(const std::uint8_t* frame) {
  return ReadLe16(frame) == kCommandStartMarker && ReadLe16(frame + 18) == kEndMarker;
}

void FillBlockFrame(BlockFrame& frame, std::uint32_t offset, std::uint32_t length,
                    const std::uint8_t* data1024) {
  WriteLe16(&frame[0], kBlockStartMarker);
  WriteLe32(&frame[2], offset);
  WriteLe32(&frame[6], length);
  // A full kBlockDataSize bytes are copied whatever `length` says, so a shorter last block needs a
  // buffer padded to full size.
  std::copy_n(data1024, kBlockDataSize, &frame[10]);
  WriteLe16(&frame[1034], kEndMarker);
}

std::uint8_t ClockRecordChecksum(const std::uint8_t* first25) {
  unsigned sum = 0;
  for (std::size_t index = 0; index < kClockRecordSize - 1; ++index) {
    sum += first25[index];
  }
  // Makes all 26 bytes sum to 0 modulo 256: a sum of 0x1234 gives 0xCC, since 0x34 + 0xCC = 0x100.
  return static_cast<std::uint8_t>(0u - sum);
}

bool IsAcceptedClockRecord(const std::uint8_t* record) {
  unsigned sum = 0;
  for (std::size_t index = 0; index < kClockRecordSize; ++index) {
    sum += record[index];
  }
  return ReadLe16(record) == kClockRecordMarker && (sum & 0xFFu) == 0 && ReadLe16(record + 4) == 0;
}

bool ClockRecordAnnouncesConsole(const std::uint8_t* record) {
  return record[6] == 0;
}

bool ClockRecordWantsAnswer(const std::uint8_t* record) {
  return (record[23] & 0x01u) == 0;
}

ClockRecord MakeClockAnswerBody(std::uint64_t utcMicroseconds) {
  ClockRecord record{};
  // IsAcceptedClockRecord demands 0 in bytes 4 and 5, so an answer carrying 1 here is not itself
  // accepted as a record.
  WriteLe16(&record[4], 1);
  record[6] = 1;
  WriteLe64(&record[7], utcMicroseconds);
  return record;
}

void SealClockRecord(ClockRecord& record) {
  WriteLe16(&record[0], kClockRecordMarker);
  WriteLe16(&record[2], 0);
  // Must stay last: a byte changed after this makes the sum wrong, and the record is refused.
  record[25] = ClockRecordChecksum(record.data());
}

// Kind in the high half, value in the low: kind 3 with value 0x0102 gives 0x00030102. ReportKind
// and ReportValue take it apart again.
std::uint32_t MakeReportWParam(std::uint16_t kind, std::uint16_t value) {
  return (static_cast<std::uint32_t>(kind) << 16) | value;
}

std::uint16_t ReportKind(std::uintptr_t wparam) {
  return static_cast<std::uint16_t>((wparam >> 16) & 0xFFFFu);
}

std::uint16_t ReportValue(std::uintptr_t wparam) {
  return static_cast<std::uint16_t>(wparam);
}

// Frames with other commands have no report. The markers are not tested here;
// HasCommandFrameMarkers does that.
std::optional<std::uint32_t> ReportForFrame(const std::uint8_t* frame) {
  const std::uint16_t value = FrameValue(frame);
  switch (FrameCommand(frame)) {
    case CMD_STATE:
      return MakeReportWParam(REPORT_STATE, value);
    case CMD_ERASE:
      return MakeReportWParam(REPORT_ERASED, value);
    case CMD_BLOCK_RESULT:
      return MakeReportWParam(REPORT_BLOCK_RESULT, value);
    default:
      return std::nullopt;
  }
}

}  // namespace zarvik
