// The text datagrams: the ones the updater sends and the tests on received ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvik {

inline constexpr std::string_view kProbeText = "ZARVIKO";                     // 7 bytes, no NUL
inline constexpr std::string_view kScoreboardCheckText = "SCOREBOARD:CHECK";  // 16 bytes, no NUL
inline constexpr std::string_view kGpsCalibStartText = "STARTGPSCALIB:600";   // sent with its NUL
inline constexpr std::string_view kConsoleBootPrefix = "KIVOTS:BOOT:";
inline constexpr std::string_view kScoreboardBootPrefix = "SCOREBOARD:BOOT:";
inline constexpr std::string_view kRepeaterPrefix = "RETRANSLATORSTATE:";
inline constexpr std::string_view kScoreboardPrefix = "SCOREBOARD:";

// Size of the boot text buffer, the NUL included; a name has at most 40 bytes.
inline constexpr std::size_t kBootTextBufferSize = 64;
inline constexpr std::size_t kMaxScoreboardNameBytes = 40;

// The bytes that go on the wire, the terminating NUL included.
std::string ConsoleBootDatagram(std::string_view token);  // 19 bytes for a 6-character token
// `name` is already single-byte text (Windows-1251). Empty name: the short form.
// Nothing when the name is longer than 40 bytes or holds a NUL.
std::optional<std::string> ScoreboardBootDatagram(std::string_view name, std::string_view token);
std::string GpsCalibStartDatagram();  // 18 bytes

struct GpsCalibNumbers {
  std::int32_t First;
  std::int32_t Second;
};
// "GPSCALIB:%d,%d" read by the rules of formatted input: exact prefix and comma,
// white space skipped before each number, optional sign, decimal digits, the
// rest ignored. A number outside the 32-bit signed range makes it no GPS text.
// `text` stops at the first NUL.
std::optional<GpsCalibNumbers> ParseGpsCalib(std::string_view text);
// Whether the datagram starts with "RETRANSLATORSTATE:" / "SCOREBOARD:".
bool IsRepeaterText(std::string_view datagram);
bool IsScoreboardText(std::string_view datagram);
// The name a scoreboard answers the check with, in Windows-1251, as its boot
// text carries it; nothing for an unnamed one ("SCOREBOARD:OK") and for a text
// that holds no such name.
std::optional<std::string> ScoreboardNameOf(std::string_view text);

// A device's text (Windows-1251) for a terminal, in UTF-8: its letters as
// they are, Cyrillic included, and control bytes and the backslash as \xNN,
// so that no device can clear the screen or retitle the window.
std::string EscapeForTerminal(std::string_view windows1251);

// A text datagram's bytes, as the link sends them.
inline std::span<const std::uint8_t> TextBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zarvik
