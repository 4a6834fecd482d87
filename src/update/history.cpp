// The history's lines: formatting and reading, no file in sight.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "zarvik/update/history.h"

namespace zarvik::update {
namespace {

constexpr std::string_view kFirstVersion = "v1";
constexpr std::string_view kVersion = "v2";
constexpr std::size_t kFirstVersionFields = 9;
constexpr std::size_t kFields = 10;
constexpr std::size_t kSha256Digits = 64;
constexpr std::size_t kIdDigits = 16;

// Keeps tabs and line ends out of a field, since they separate fields and records. The backslash
// is doubled so that Unescape can tell it from an escape. Bytes from 0x80 up pass unchanged, which
// leaves UTF-8 text readable, while a carriage return becomes \x0D.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char byte : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes below
    // 0x20.
    const auto value = static_cast<unsigned char>(byte);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (value < 0x20 || value == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", value);
      out += code;
    } else {
      out += byte;
    }
  }
  return out;
}

// Takes small letters too, although Escape writes capitals.
std::optional<unsigned> HexDigit(char digit) {
  if (digit >= '0' && digit <= '9') {
    return static_cast<unsigned>(digit - '0');
  }
  if (digit >= 'A' && digit <= 'F') {
    return static_cast<unsigned>(digit - 'A' + 10);
  }
  if (digit >= 'a' && digit <= 'f') {
    return static_cast<unsigned>(digit - 'a' + 10);
  }
  return std::nullopt;
}

// A field as Escape wrote it; nothing for an escape it does not write, or a
// control byte standing bare.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto value = static_cast<unsigned char>(text[index]);
    if (value < 0x20 || value == 0x7F) {
      return std::nullopt;
    }
    if (text[index] != '\\') {
      out += text[index];
      continue;
    }
    // A backslash at the very end has nothing to escape, so the field is refused.
    if (++index == text.size()) {
      return std::nullopt;
    }
    switch (text[index]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'x': {
        const auto high = index + 1 < text.size() ? HexDigit(text[index + 1]) : std::nullopt;
        const auto low = index + 2 < text.size() ? HexDigit(text[index + 2]) : std::nullopt;
        if (!high || !low) {
          return std::nullopt;
        }
        // For \x1B the digits are 1 and 11, giving 16 + 11 = 27. The index then moves to the last
        // digit, and the loop steps past it.
        out += static_cast<char>(*high << 4 | *low);
        index += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Empty fields are kept, so a, two tabs and b give three fields, and an empty line gives one. The
// views point into the line and are valid only as long as its text.
std::vector<std::string_view> SplitAtTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos;) {
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

// The whole text must be a number: "12x" stops short of the end, "-1" is no unsigned number, and a
// value beyond 64 bits reports an error.
std::optional<std::uint64_t> Count(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

bool IsLowerHex(std::string_view text, std::size_t digits) {
  return text.size() == digits &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A fixed-width decimal field of the time, as FormatUtcTime writes it.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t width) {
  // substr throws if the start lies beyond the text; ParseUtcTime checks the full length before
  // calling.
  const std::string_view digits = text.substr(at, width);
  if (digits.size() != width || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

}  // namespace

std::string FormatUtcTime(std::int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds time{seconds{unixSeconds}};
  // Rounds down, not towards zero, so times before 1970 fall on the right day: -1 gives
  // 1969-12-31T23:59:59Z.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()},
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
  using namespace std::chrono;
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (text.size() != kShape.size()) {
    return std::nullopt;
  }
  // Checks only the separators; the places marked 0 are left to Digits.
  for (std::size_t index = 0; index < kShape.size(); ++index) {
    if (kShape[index] != '0' && text[index] != kShape[index]) {
      return std::nullopt;
    }
  }
  const auto yearNumber = Digits(text, 0, 4);
  const auto monthNumber = Digits(text, 5, 2);
  const auto dayNumber = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2);
  const auto minute = Digits(text, 14, 2);
  const auto second = Digits(text, 17, 2);
  if (!yearNumber || !monthNumber || !dayNumber || !hour || !minute || !second || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const year_month_day date{year{*yearNumber}, month{static_cast<unsigned>(*monthNumber)},
                            day{static_cast<unsigned>(*dayNumber)}};
  // Refuses dates the calendar lacks, such as 30 February.
  if (!date.ok()) {
    return std::nullopt;
  }
  // The days are turned into seconds first: 1970-01-02T01:00:00Z gives 86400 + 3600 = 90000.
  return sys_days{date}.time_since_epoch() / seconds{1} + *hour * 3600 + *minute * 60 + *second;
}

std::string NewFlashId() {
  static std::mt19937_64 generator{
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  char text[kIdDigits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

std::string FormatFlashRecord(const TFlashRecord& record) {
  std::string line(kVersion);
  for (const std::string& field :
       {record.Id, FormatUtcTime(record.UnixSeconds), Escape(record.Device), Escape(record.Kind),
        Escape(record.ImageName), std::to_string(record.ImageSize), record.ImageSha256,
        Escape(record.Outcome), std::to_string(record.BytesWritten)}) {
    line += '\t';
    line += field;
  }
  return line;
}

std::optional<TFlashRecord> ParseFlashRecord(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  std::vector<std::string_view> fields = SplitAtTabs(line);
  std::string id;
  if (fields.size() == kFields && fields[0] == kVersion && IsLowerHex(fields[1], kIdDigits)) {
    id = fields[1];
    fields.erase(fields.begin() + 1);
  } else if (fields.size() != kFirstVersionFields || fields[0] != kFirstVersion) {
    return std::nullopt;
  }
  const auto time = ParseUtcTime(fields[1]);
  auto device = Unescape(fields[2]);
  auto kind = Unescape(fields[3]);
  auto image = Unescape(fields[4]);
  const auto size = Count(fields[5]);
  auto outcome = Unescape(fields[7]);
  const auto bytes = Count(fields[8]);
  if (!time || !device || device->empty() || !kind || !image || !size ||
      !IsLowerHex(fields[6], kSha256Digits) || !outcome || outcome->empty() || !bytes) {
    return std::nullopt;
  }
  return TFlashRecord{*time,        std::move(*device),     std::move(*kind),    std::move(*image),
                      *size,        std::string(fields[6]), std::move(*outcome), *bytes,
                      std::move(id)};
}

// A line closes the started flash of its ID and takes its place at the end;
// a started line whose end never comes stays, as an interrupted flash.
TFlashHistory FlashHistoryOf(std::string_view text) {
  TFlashHistory history;
  std::vector<std::optional<TFlashRecord>> flashes;
  std::unordered_map<std::string, std::size_t> started;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line == "\r") {
      continue;
    }
    std::optional<TFlashRecord> record = ParseFlashRecord(line);
    if (!record) {
      ++history.SkippedLines;
      continue;
    }
    if (const auto open = started.find(record->Id); !record->Id.empty() && open != started.end()) {
      flashes[open->second].reset();
      started.erase(open);
    }
    if (record->Outcome == kOutcomeStarted && !record->Id.empty()) {
      started.emplace(record->Id, flashes.size());
      record->Outcome = kOutcomeInterrupted;
    }
    flashes.push_back(std::move(record));
  }
  for (std::optional<TFlashRecord>& flash : flashes) {
    if (flash) {
      history.Records.push_back(std::move(*flash));
    }
  }
  return history;
}

std::vector<TFlashRecord> LatestPerDevice(const std::vector<TFlashRecord>& records) {
  std::unordered_map<std::string_view, std::size_t> last;
  for (std::size_t index = 0; index < records.size(); ++index) {
    last[records[index].Device] = index;
  }
  std::vector<TFlashRecord> latest;
  for (std::size_t index = 0; index < records.size(); ++index) {
    if (last[records[index].Device] == index) {
      latest.push_back(records[index]);
    }
  }
  return latest;
}

namespace {

// "192.168.66.7:2309" is the device at 192.168.66.7.
std::string_view AddressOf(std::string_view device) {
  return device.substr(0, device.find(':'));
}

bool Asked(const TFlashRecord& record, const std::vector<TAskedDevice>& asked) {
  return std::any_of(asked.begin(), asked.end(), [&record](const TAskedDevice& device) {
    return device.PortGiven ? record.Device == device.Name
                            : AddressOf(record.Device) == AddressOf(device.Name);
  });
}

}  // namespace

std::vector<TFlashRecord> RecordsOf(const std::vector<TFlashRecord>& records,
                                    const std::vector<TAskedDevice>& asked) {
  std::vector<TFlashRecord> kept = records;
  std::erase_if(kept, [&asked](const TFlashRecord& record) { return !Asked(record, asked); });
  return kept;
}

std::vector<TFlashRecord> LeftMidFlash(const std::vector<TFlashRecord>& records) {
  std::vector<TFlashRecord> left = LatestPerDevice(records);
  std::erase_if(left,
                [](const TFlashRecord& record) { return record.Outcome != kOutcomeInterrupted; });
  return left;
}

}  // namespace zarvik::update
