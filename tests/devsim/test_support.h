// Helpers shared by the simulator's in-process tests.
#pragma once

#include "eventlog.h"

#include "zarvik/protocol/image.h"
#include "zarvik/protocol/json.h"
#include "zarvik/protocol/wire.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zarvik::devsim::testing {

// Keeps every record so a test can look for the events it expects.
class TRecordingSink : public TEventSink {
 public:
  void Write(const TLogRecord& record) override { FRecords.push_back(record); }

  // Callers give the plain event name; it goes through JsonString first because the record's field
  // is compared in that encoded form.
  bool Has(std::string_view event) const {
    return std::any_of(FRecords.begin(), FRecords.end(), [&](const TLogRecord& record) {
      return record.Field("event") == JsonString(event);
    });
  }
  // Searches from the newest record back, and answers null when no record matches. The pointer
  // refers into FRecords, so a later Write may reallocate the vector and leave it dangling.
  const TLogRecord* Last(std::string_view event) const {
    for (auto record = FRecords.rbegin(); record != FRecords.rend(); ++record) {
      if (record->Field("event") == JsonString(event)) {
        return &*record;
      }
    }
    return nullptr;
  }

 private:
  // In order of arrival and never cleared, so Has also finds events from earlier steps of a test.
  std::vector<TLogRecord> FRecords;
};

inline std::vector<std::uint8_t> BlockBytes(std::uint32_t offset, std::uint32_t length,
                                            const std::uint8_t* data1024) {
  // Value-initialized, so bytes that FillBlockFrame leaves alone don't vary between runs.
  BlockFrame frame{};
  FillBlockFrame(frame, offset, length, data1024);
  return {frame.begin(), frame.end()};
}

inline std::vector<std::uint8_t> FrameBytes(const CommandFrame& frame) {
  return {frame.begin(), frame.end()};
}

// Copies exactly the view's characters, with no terminating zero: "abc" gives three bytes.
inline std::vector<std::uint8_t> TextBytes(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace zarvik::devsim::testing
