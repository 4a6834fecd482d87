// The simulator's machine-readable log: one JSON object per line, so tests and
// benchmarks can assert on what each device received, sent and became.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvik::devsim {

// One log line under construction; fields keep the order they were added in.
class TLogRecord {
 public:
  explicit TLogRecord(std::string_view event);
  TLogRecord& Add(std::string_view key, std::string_view text);
  TLogRecord& Add(std::string_view key, const char* text) {
    return Add(key, std::string_view(text));
  }
  TLogRecord& Add(std::string_view key, std::int64_t number);
  TLogRecord& Add(std::string_view key, bool flag);
  std::string Json() const;
  // The text of a field as written (quoted for texts), empty when absent.
  std::string Field(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, std::string>> FFields;
};

class TEventSink {
 public:
  virtual ~TEventSink() = default;
  virtual void Write(const TLogRecord& record) = 0;
};

// Appends lines to a file, each led by "t_ms" (milliseconds since the log
// was made) and flushed, so a reader sees them while the simulator runs.
class TJsonLinesLog : public TEventSink {
 public:
  explicit TJsonLinesLog(std::FILE* file);
  void Write(const TLogRecord& record) override;

 private:
  std::FILE* FFile;
  std::chrono::steady_clock::time_point FStart;
};

class TNullSink : public TEventSink {
 public:
  void Write(const TLogRecord&) override {}
};

// A command's wire name, "unknown" for a value no command has.
const char* CommandName(std::uint16_t command);

// Adds what a datagram is: "type" (command, block, clock, text, other) and
// the fields that tell one from another (command name and value, block offset
// and length, clock time, the text up to its first NUL).
void DescribeDatagram(TLogRecord& record, std::span<const std::uint8_t> datagram);

}  // namespace zarvik::devsim
