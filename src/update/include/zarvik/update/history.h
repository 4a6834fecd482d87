// The flash history. The devices cannot report their firmware, so this
// computer remembers: every flash of a device, from the window or the tool,
// appends lines to a file: $ZARVIK_FLASH_HISTORY when set, else in the
// user's state folder ($XDG_STATE_HOME/zarvik/flash-history,
// ~/.local/state/zarvik/... when it is unset; %LOCALAPPDATA%\zarvik\flash-history
// on Windows).
//
// A line is tab-separated, with a version first:
//   v2 ID TIME DEVICE KIND IMAGE SIZE SHA256 OUTCOME BYTES
// A flash writes a line with OUTCOME "started" before its erase goes out and
// a line with the same ID and its outcome when it ends, so a flash whose end
// never came (a crash, a kill, a closed window) reads as "interrupted". ID is
// 16 lower-case hex digits, TIME UTC as 2026-12-16T19:37:37Z, SIZE and BYTES
// decimal, SHA256 64 lower-case hex digits; KIND is empty when nothing
// answered. In DEVICE, KIND, IMAGE and OUTCOME a backslash, a tab, a line
// break and any other control byte are written \\, \t, \n, \xNN; other bytes
// stand as they are (a file name need not be UTF-8). Lines of the first
// version, without ID, are one whole flash each:
//   v1 TIME DEVICE KIND IMAGE SIZE SHA256 OUTCOME BYTES
//
// A line that does not read so (cut short by a crash, edited by hand) is
// skipped and counted, never fatal; a record is appended on a line of its
// own even after such a cut. Only a regular file is read or written, and of a
// file grown large only its latest lines are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvik::update {

// The outcomes a record holds, the same for every front end.
inline constexpr std::string_view kOutcomeStarted = "started";  // only in the file
inline constexpr std::string_view kOutcomeFlashed = "flashed";  // every block accepted
inline constexpr std::string_view kOutcomeFailed = "failed";
// Stopped after the erase went out: the device may hold part of an image.
inline constexpr std::string_view kOutcomeInterrupted = "interrupted";

struct TFlashRecord {
  std::int64_t UnixSeconds = 0;  // when the line was written: the start, or the end
  std::string Device;            // as the run names it: "192.168.66.1", "192.168.66.7:2309"
  std::string Kind;              // as the device answered: "decoder", ...; empty: no answer
  std::string ImageName;         // the image file's name without its folder
  std::uint64_t ImageSize = 0;
  std::string ImageSha256;  // Sha256Hex of the image (zarvik/update/sha256.h)
  std::string Outcome;      // one of the kOutcome words
  std::uint64_t BytesWritten = 0;
  std::string Id;  // empty in a line of the first version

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

// A new flash's ID: 16 lower-case hex digits, unlikely ever to repeat.
std::string NewFlashId();

// The history file of this user; empty when the environment names none.
std::filesystem::path FlashHistoryPath();
// Where FlashHistoryPath looked, for a message when it found nothing:
// "ZARVIK_FLASH_HISTORY, XDG_STATE_HOME and HOME are unset ...".
std::string FlashHistoryPlaces();

// Appends `record` to the file at `path`, making its folders. Answers an
// empty text, or why the record could not be kept. Never throws.
std::string AppendFlashRecord(const std::filesystem::path& path, const TFlashRecord& record);
// The same into this user's history file.
std::string AppendFlashRecord(const TFlashRecord& record);

// The history of a run, as THistoryObserver (history_observer.h) writes it.
// A flash never fails because its record cannot be kept; the run says so
// once: Append answers the warning line the first time a record is lost and
// nothing after.
class THistoryWriter {
 public:
  explicit THistoryWriter(std::filesystem::path path = FlashHistoryPath())
      : FPath(std::move(path)) {}
  std::string Append(const TFlashRecord& record);

 private:
  std::filesystem::path FPath;
  bool FWarned = false;
};

// The most of a file that is read: its latest lines, some 50,000 flashes.
inline constexpr std::uint64_t kMaxHistoryReadBytes = 8 * 1024 * 1024;

struct TFlashHistory {
  // One a flash, in the order of their last lines, the oldest first: a
  // started flash with its end as the end's record, one without as
  // "interrupted" at its start.
  std::vector<TFlashRecord> Records;
  std::size_t SkippedLines = 0;    // lines that did not read as a record
  bool OlderLinesLeftOut = false;  // the file is larger than kMaxHistoryReadBytes
};

// The history of these lines, in the file's order.
TFlashHistory FlashHistoryOf(std::string_view text);

// The history in the file at `path`: an empty one when there is no file yet.
// Answers nothing when the file exists but cannot be read; `error` tells why.
std::optional<TFlashHistory> ReadFlashHistory(const std::filesystem::path& path,
                                              std::string& error);

// The latest record of each device, in the order of their latest records.
std::vector<TFlashRecord> LatestPerDevice(const std::vector<TFlashRecord>& records);
// Of those, the devices whose latest flash was interrupted: each may hold
// part of an image and needs flashing again.
std::vector<TFlashRecord> LeftMidFlash(const std::vector<TFlashRecord>& records);

// A device asked about: its name as a run names it ("192.168.66.1",
// "192.168.66.7:2309"); without a port of its own, the device at that address
// on whichever port it was flashed.
struct TAskedDevice {
  std::string Name;
  bool PortGiven = false;
};
// The records of the devices asked about, in the records' order.
std::vector<TFlashRecord> RecordsOf(const std::vector<TFlashRecord>& records,
                                    const std::vector<TAskedDevice>& asked);

}  // namespace zarvik::update
