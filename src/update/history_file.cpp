// The history file: appended a line at a time, read whole up to a bound.
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "zarvik/update/history.h"

namespace zarvik::update {
namespace {

namespace fs = std::filesystem;

// A path in a message: UTF-8 on every platform, whatever the code page.
std::string Shown(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::string SystemReason() {
  return std::generic_category().message(errno);
}

// Whether the file ends in the middle of a line, as a write cut short leaves it.
bool EndsInsideALine(const fs::path& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file || file.tellg() <= 0) {
    return false;
  }
  file.seekg(-1, std::ios::end);
  char last = '\n';
  file.get(last);
  return last != '\n';
}

// A named pipe would block its opening, a device feed it without end.
bool IsOtherThanAFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return fs::exists(status) && !fs::is_regular_file(status);
}

}  // namespace

std::string AppendFlashRecord(const fs::path& path, const TFlashRecord& record) {
  if (path.empty()) {
    return "no file is named for it: " + FlashHistoryPlaces();
  }
  if (IsOtherThanAFile(path)) {
    return Shown(path) + " is not a regular file";
  }
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) {
    return "cannot make " + Shown(path.parent_path()) + ": " + error.message();
  }
  const std::string line = (EndsInsideALine(path) ? "\n" : "") + FormatFlashRecord(record) + "\n";
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::app);
  if (!file) {
    return "cannot open " + Shown(path) + ": " + SystemReason();
  }
  // One write, so that two runs appending at once do not interleave within a line.
  file.write(line.data(), static_cast<std::streamsize>(line.size()));
  file.close();
  if (!file) {
    return "cannot write " + Shown(path) + ": " + SystemReason();
  }
  return {};
}

std::string AppendFlashRecord(const TFlashRecord& record) {
  return AppendFlashRecord(FlashHistoryPath(), record);
}

std::string THistoryWriter::Append(const TFlashRecord& record) {
  const std::string error = AppendFlashRecord(FPath, record);
  if (error.empty() || FWarned) {
    return {};
  }
  FWarned = true;
  return "the flash history cannot be written (" + error +
         "); the flash goes on, but it is not remembered";
}

std::optional<TFlashHistory> ReadFlashHistory(const fs::path& path, std::string& error) {
  std::error_code status;
  if (path.empty() || !fs::exists(path, status)) {
    return TFlashHistory{};
  }
  if (IsOtherThanAFile(path)) {
    error = Shown(path) + " is not a regular file";
    return std::nullopt;
  }
  errno = 0;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    error = "cannot open " + Shown(path) + ": " + SystemReason();
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(file.tellg(), 0));
  const std::uint64_t skipped = size > kMaxHistoryReadBytes ? size - kMaxHistoryReadBytes : 0;
  file.seekg(static_cast<std::streamoff>(skipped));
  std::string text(static_cast<std::size_t>(size - skipped), '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) {
    error = "cannot read " + Shown(path) + ": " + SystemReason();
    return std::nullopt;
  }
  // A file that shrank meanwhile is read as far as it goes.
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  if (skipped > 0) {
    // The line the bound cut is no record.
    text.erase(0, std::min(text.find('\n'), text.size()));
  }
  TFlashHistory history = FlashHistoryOf(text);
  history.OlderLinesLeftOut = skipped > 0;
  return history;
}

}  // namespace zarvik::update
