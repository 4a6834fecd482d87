/*
 * Reads back what a flash left behind: file bytes, a history reduced to one record per device, and
 * a count of received datagrams taken from log text.
 */
#include "zarvik/testing/flash_records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace zarvik::testing {

// A stream that did not open gives equal begin and end iterators, hence the empty result.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An unreadable history is a non-fatal failure here, and the caller goes on with an empty map.
std::map<std::string, update::TFlashRecord> LastFlashes(const std::filesystem::path& history) {
  std::string error;
  const auto read = update::ReadFlashHistory(history, error);
  EXPECT_TRUE(read) << error;
  std::map<std::string, update::TFlashRecord> last;
  if (read) {
    for (const auto& record : update::LatestPerDevice(read->Records)) {
      last[record.Device] = record;
    }
  }
  return last;
}

// Matches raw text, not parsed JSON, so a space after a colon would hide a line. Two "recv" lines
// of type "block" or "command" for one device give 2.
std::map<std::string, int> CommandsReceived(std::istream& log) {
  std::map<std::string, int> counts;
  for (std::string line; std::getline(log, line);) {
    if (line.find("\"event\":\"recv\"") == std::string::npos ||
        (line.find("\"type\":\"block\"") == std::string::npos &&
         line.find("\"type\":\"command\"") == std::string::npos)) {
      continue;
    }
    const std::string key = "\"device\":\"";
    const std::size_t at = line.find(key);
    if (at != std::string::npos) {
      const std::size_t from = at + key.size();
      ++counts[line.substr(from, line.find('"', from) - from)];
    }
  }
  return counts;
}

}  // namespace zarvik::testing
