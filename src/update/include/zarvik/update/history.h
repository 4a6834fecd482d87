// The flash history. The devices cannot report their firmware, so this
// computer remembers: every flash of a device, from the window or the tool,
// appends one line to a file in the user's state folder
// ($XDG_STATE_HOME/zarvik/flash-history, ~/.local/state/zarvik/... when it is
// unset; %LOCALAPPDATA%\zarvik\flash-history on Windows).
//
// A line is tab-separated, with a version first:
//   v1 TIME DEVICE KIND IMAGE SIZE SHA256 OUTCOME BYTES
// TIME is UTC as 2026-12-16T19:37:37Z, SIZE and BYTES decimal, SHA256 64
// lower-case hex digits. In DEVICE, KIND, IMAGE and OUTCOME a backslash, a
// tab, a line break and any other control byte are written \\, \t, \n, \xNN;
// other bytes stand as they are (a file name need not be UTF-8).
//
// A line that does not read so (cut short by a crash, edited by hand) is
// skipped and counted, never fatal; a record is appended on a line of its
// own even after such a cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvik::update {

struct TFlashRecord {
  std::int64_t UnixSeconds = 0;  // when the device's flash ended
  std::string Device;            // as the run names it: "192.168.66.1", "192.168.66.7:2309"
  std::string Kind;              // "decoder", "scoreboard"
  std::string ImageName;         // the image file's name without its folder
  std::uint64_t ImageSize = 0;
  std::string ImageSha256;  // Sha256Hex of the image (zarvik/update/sha256.h)
  std::string Outcome;      // "flashed", "failed", "interrupted"
  std::uint64_t BytesWritten = 0;

  bool operator==(const TFlashRecord&) const = default;
};

// The record as one line, without its line break.
std::string FormatFlashRecord(const TFlashRecord& record);
// The record of one line (without its line break); nothing for a line that
// does not read as one.
std::optional<TFlashRecord> ParseFlashRecord(std::string_view line);

// "2026-12-16T19:37:37Z", and back; nothing for a text not of that form.
std::string FormatUtcTime(std::int64_t unixSeconds);
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

// The history file of this user; empty when the platform names no state
// folder (no HOME, no LOCALAPPDATA).
std::filesystem::path FlashHistoryPath();

// Appends `record` to the file at `path`, making its folders. Answers an
// empty text, or why the record could not be kept. Never throws.
std::string AppendFlashRecord(const std::filesystem::path& path, const TFlashRecord& record);
// The same into this user's history file.
std::string AppendFlashRecord(const TFlashRecord& record);

// The history of a run. A flash never fails because its record cannot be
// kept; the run says so once: Append answers the warning line the first
// time a record is lost and nothing after.
//   THistoryWriter history;
//   ... at the end of each device's flash:
//   if (std::string warning = history.Append(record); !warning.empty()) { show it }
class THistoryWriter {
 public:
  explicit THistoryWriter(std::filesystem::path path = FlashHistoryPath())
      : FPath(std::move(path)) {}
  std::string Append(const TFlashRecord& record);

 private:
  std::filesystem::path FPath;
  bool FWarned = false;
};

struct TFlashHistory {
  std::vector<TFlashRecord> Records;  // in the file's order, the oldest first
  std::size_t SkippedLines = 0;       // lines that did not read as a record
};

// The history in the file at `path`: an empty one when there is no file yet.
// Answers nothing when the file exists but cannot be read; `error` tells why.
std::optional<TFlashHistory> ReadFlashHistory(const std::filesystem::path& path,
                                              std::string& error);

// The latest record of each device, in the order of their latest records.
std::vector<TFlashRecord> LatestPerDevice(const std::vector<TFlashRecord>& records);

}  // namespace zarvik::update
