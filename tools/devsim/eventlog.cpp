#include "eventlog.h"

#include "zarvik/protocol/json.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/wire.h"

#include <algorithm>

namespace zarvik::devsim {

TLogRecord::TLogRecord(std::string_view event) {
  Add("event", event);
}

TLogRecord& TLogRecord::Add(std::string_view key, std::string_view text) {
  FFields.emplace_back(std::string(key), JsonString(text));
  return *this;
}

TLogRecord& TLogRecord::Add(std::string_view key, std::int64_t number) {
  FFields.emplace_back(std::string(key), std::to_string(number));
  return *this;
}

TLogRecord& TLogRecord::Add(std::string_view key, bool flag) {
  FFields.emplace_back(std::string(key), flag ? "true" : "false");
  return *this;
}

std::string TLogRecord::Json() const {
  std::string line = "{";
  for (const auto& [key, value] : FFields) {
    if (line.size() > 1) {
      line += ',';
    }
    // The value is JSON already; quoting it here would encode it twice.
    line += JsonString(key) + ':' + value;
  }
  return line + '}';
}

// Answers the encoded value, so a text comes with its quotes, and an empty string means the key is
// absent. Of a repeated key the first one counts.
std::string TLogRecord::Field(std::string_view key) const {
  auto found = std::find_if(FFields.begin(), FFields.end(),
                            [key](const auto& field) { return field.first == key; });
  return found == FFields.end() ? std::string() : found->second;
}

TJsonLinesLog::TJsonLinesLog(std::FILE* file)
    : FFile(file), FStart(std::chrono::steady_clock::now()) {}

void TJsonLinesLog::Write(const TLogRecord& record) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - FStart);
  // The record's opening brace is dropped to put the time in front: {"event":"erased"} after 120
  // ms becomes {"t_ms":120,"event":"erased"}. This relies on at least one field, which the
  // constructor adds.
  std::string line = "{\"t_ms\":" + std::to_string(elapsed.count()) + ',' + record.Json().substr(1);
  std::fputs((line + '\n').c_str(), FFile);
  // Flushed line by line, so that the log can be followed while the run goes on.
  std::fflush(FFile);
}

const char* CommandName(std::uint16_t command) {
  switch (command) {
    case CMD_STATE:
      return "CMD_STATE";
    case CMD_ENTER_BOOT:
      return "CMD_ENTER_BOOT";
    case CMD_ERASE:
      return "CMD_ERASE";
    case CMD_BLOCK_RESULT:
      return "CMD_BLOCK_RESULT";
    case CMD_RESET:
      return "CMD_RESET";
    default:
      return "unknown";
  }
}

namespace {

bool IsBlockFrame(std::span<const std::uint8_t> datagram) {
  return datagram.size() == kBlockFrameSize && ReadLe16(datagram.data()) == kBlockStartMarker &&
         ReadLe16(datagram.data() + kBlockFrameSize - 2) == kEndMarker;
}

// Looks at size and marker alone, not at the checksum, so a damaged record is still described as a
// clock record.
bool IsClockRecordShape(std::span<const std::uint8_t> datagram) {
  return datagram.size() == kClockRecordSize && ReadLe16(datagram.data()) == kClockRecordMarker;
}

bool IsPrintable(std::uint8_t byte) {
  return byte >= 0x20 && byte < 0x7F;
}

// Printable ASCII, optionally closed by one NUL.
bool IsText(std::span<const std::uint8_t> datagram) {
  // Only one closing NUL is taken off. A NUL further in fails IsPrintable, and a lone NUL leaves
  // nothing, which is no text.
  if (!datagram.empty() && datagram.back() == 0) {
    datagram = datagram.first(datagram.size() - 1);
  }
  return !datagram.empty() && std::all_of(datagram.begin(), datagram.end(), IsPrintable);
}

}  // namespace

void DescribeDatagram(TLogRecord& record, std::span<const std::uint8_t> datagram) {
  const std::uint8_t* bytes = datagram.data();
  if (datagram.size() == kCommandFrameSize && HasCommandFrameMarkers(bytes)) {
    record.Add("type", "command")
        .Add("command", CommandName(FrameCommand(bytes)))
        .Add("value", std::int64_t{FrameValue(bytes)});
  } else if (IsBlockFrame(datagram)) {
    record.Add("type", "block")
        .Add("offset", std::int64_t{ReadLe32(bytes + 2)})
        .Add("block_length", std::int64_t{ReadLe32(bytes + 6)});
  } else if (IsClockRecordShape(datagram)) {
    record.Add("type", "clock")
        .Add("answer", ReadLe16(bytes + 4) == 1)
        .Add("time_us", static_cast<std::int64_t>(ReadLe64(bytes + 7)));
  } else if (IsText(datagram)) {
    auto end = std::find(datagram.begin(), datagram.end(), std::uint8_t{0});
    record.Add("type", "text")
        .Add("text", std::string_view(reinterpret_cast<const char*>(bytes),
                                      static_cast<std::size_t>(end - datagram.begin())));
  } else {
    record.Add("type", "other");
  }
}

}  // namespace zarvik::devsim
