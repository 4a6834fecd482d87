// The history file: appended a line at a time, read whole.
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

}  // namespace

std::string AppendFlashRecord(const fs::path& path, const TFlashRecord& record) {
  if (path.empty()) {
    return "this user has no state folder to keep it in";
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
  TFlashHistory history;
  std::error_code status;
  if (path.empty() || !fs::exists(path, status)) {
    return history;
  }
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + Shown(path) + ": " + SystemReason();
    return std::nullopt;
  }
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) {
      continue;
    }
    if (std::optional<TFlashRecord> record = ParseFlashRecord(line)) {
      history.Records.push_back(std::move(*record));
    } else {
      ++history.SkippedLines;
    }
  }
  if (file.bad()) {
    error = "cannot read " + Shown(path) + ": " + SystemReason();
    return std::nullopt;
  }
  return history;
}

}  // namespace zarvik::update
