// Byte layouts of everything that crosses the wire between the updater and the
// devices. Pure code: no I/O, no threads, no platform headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvik {

// Command codes (bytes 2-3 of a CommandFrame).
inline constexpr std::uint16_t CMD_STATE = 4;
inline constexpr std::uint16_t CMD_ENTER_BOOT = 127;
inline constexpr std::uint16_t CMD_ERASE = 128;
inline constexpr std::uint16_t CMD_BLOCK_RESULT = 129;
inline constexpr std::uint16_t CMD_RESET = 130;

// Report kinds (high word of a device report's WParam).
inline constexpr std::uint16_t REPORT_STATE = 0;
inline constexpr std::uint16_t REPORT_ERASED = 0x80;
inline constexpr std::uint16_t REPORT_BLOCK_RESULT = 0x81;

// Markers as 16-bit values (little-endian on the wire).
inline constexpr std::uint16_t kCommandStartMarker = 0x55AA;
inline constexpr std::uint16_t kEndMarker = 0xADDE;
inline constexpr std::uint16_t kBlockStartMarker = 0x54AA;
inline constexpr std::uint16_t kClockRecordMarker = 0xAB54;

inline constexpr std::size_t kCommandFrameSize = 20;
inline constexpr std::size_t kBlockFrameSize = 1036;
inline constexpr std::size_t kBlockDataSize = 1024;
inline constexpr std::size_t kClockRecordSize = 26;

// StateWord values the link produces itself.
inline constexpr std::uint16_t kConsoleStateWord = 0xAB54;
inline constexpr std::uint16_t kRepeaterStateWord = 0x4000;

// Largest datagram the receive loop takes.
inline constexpr std::size_t kMaxDatagramSize = 131072;

using CommandFrame = std::array<std::uint8_t, kCommandFrameSize>;
using BlockFrame = std::array<std::uint8_t, kBlockFrameSize>;
using ClockRecord = std::array<std::uint8_t, kClockRecordSize>;

std::uint16_t ReadLe16(const std::uint8_t* bytes);
std::uint32_t ReadLe32(const std::uint8_t* bytes);
std::uint64_t ReadLe64(const std::uint8_t* bytes);
void WriteLe16(std::uint8_t* bytes, std::uint16_t value);
void WriteLe32(std::uint8_t* bytes, std::uint32_t value);
void WriteLe64(std::uint8_t* bytes, std::uint64_t value);

// A frame with both markers, the command and the value; every other byte zero.
CommandFrame MakeCommandFrame(std::uint16_t command, std::uint16_t value = 0);
// CMD_ENTER_BOOT with the two guard words at bytes 6-9 and 10-13.
CommandFrame MakeEnterBootFrame(std::uint32_t guardWord1, std::uint32_t guardWord2);
// Of a frame (20 bytes at `frame`): the command (bytes 2-3) and the value (bytes 16-17).
std::uint16_t FrameCommand(const std::uint8_t* frame);
std::uint16_t FrameValue(const std::uint8_t* frame);
// Both markers in place at `frame` (20 bytes readable).
bool HasCommandFrameMarkers(const std::uint8_t* frame);

// Builds a whole BlockFrame: markers, offset, length, and the 1024 data bytes
// that start at `data1024` (all 1024 are copied even when length < 1024).
void FillBlockFrame(BlockFrame& frame, std::uint32_t offset, std::uint32_t length,
                    const std::uint8_t* data1024);

// The byte that makes 26 bytes sum to 0 modulo 256, given the first 25.
std::uint8_t ClockRecordChecksum(const std::uint8_t* first25);
// Marker 0xAB54, byte sum 0 mod 256 and bytes 4-5 zero (26 bytes at `record`).
bool IsAcceptedClockRecord(const std::uint8_t* record);
// Byte 6 is 0: the sender announces a console.
bool ClockRecordAnnouncesConsole(const std::uint8_t* record);
// Bit 0 of byte 23 clear: the sender wants the time.
bool ClockRecordWantsAnswer(const std::uint8_t* record);
// The application's answer with everything but bytes 0-3 and 25: bytes 4-5 = 1,
// byte 6 = 1, bytes 7-14 = microseconds since 1970 UTC.
ClockRecord MakeClockAnswerBody(std::uint64_t utcMicroseconds);
// Completes an answer: marker at 0-1, zero at 2-3, checksum at 25.
void SealClockRecord(ClockRecord& record);

// A device report's WParam: kind << 16 | value.
std::uint32_t MakeReportWParam(std::uint16_t kind, std::uint16_t value);
std::uint16_t ReportKind(std::uintptr_t wparam);
std::uint16_t ReportValue(std::uintptr_t wparam);
// The report a device CommandFrame produces, or nothing for commands other than
// CMD_STATE, CMD_ERASE and CMD_BLOCK_RESULT.
std::optional<std::uint32_t> ReportForFrame(const std::uint8_t* frame);

}  // namespace zarvik
