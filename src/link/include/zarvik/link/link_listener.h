// Who hears the device link. Everything reaches it on the main thread through
// the class library's loop, so it is heard in every loop that dispatches, the
// platform's modal ones included.
#pragma once

#include <cstdint>
#include <string_view>

#include "zarvik/protocol/device_report.h"

namespace zarvik {

class TLinkListener {
 public:
  virtual ~TLinkListener() = default;
  // A device frame's report comes in a synchronised call while the worker
  // waits, or in a posted batch where the link queues its reports
  // (TLinkConfig::QueueReports). A state the worker heard otherwise (a
  // repeater's text, a console's time record) is posted, merged with one of
  // the same sender still waiting.
  virtual void DeviceReported(const TDeviceReport& report) = 0;
  // A GPS calibration's numbers and the address (network order) they came from.
  virtual void GpsNumbersReported(std::int32_t first, std::int32_t second,
                                  std::uint32_t sender) = 0;
  // A scoreboard's text ("SCOREBOARD:...", up to its NUL) and its sender,
  // posted.
  virtual void ScoreboardTextReported(std::uint32_t sender, std::string_view text) {
    (void)sender;
    (void)text;
  }
};

}  // namespace zarvik
