// Every private window message of the program, each number once: a message
// posted to the wrong handler must never pass for another one.
#pragma once

#include <algorithm>
#include <array>

namespace zarvik {

// The device link's reports to the window (WM_APP + 2 and + 3);
// WM_DEVICE_REPORT's WParam is MakeReportWParam's.
inline constexpr unsigned WM_DEVICE_REPORT = 0x8002;
inline constexpr unsigned WM_GPS_CALIB = 0x8003;
// The link processor's own wake-up for queued reports; no window sees it.
inline constexpr unsigned WM_QUEUED_REPORTS = 0x8004;
// The link processor's own wake-up for queued scoreboard texts.
inline constexpr unsigned WM_QUEUED_SCOREBOARD_TEXTS = 0x8007;
// The main window waits for the transfer that an acknowledged erase began,
// outside the link's synchronised call that brought the acknowledgement.
inline constexpr unsigned WM_WAIT_FOR_TRANSFER = 0x8005;
// The main window names the devices that earlier flashes left unfinished,
// once it stands.
inline constexpr unsigned WM_NAME_UNFINISHED_FLASHES = 0x8006;
// The track window's batch has ended: its run is given up outside the
// engine's own calls.
inline constexpr unsigned WM_TRACK_RUN_ENDED = 0x8010;

inline constexpr std::array kWindowMessages{
    WM_DEVICE_REPORT,           WM_GPS_CALIB,         WM_QUEUED_REPORTS,
    WM_QUEUED_SCOREBOARD_TEXTS, WM_WAIT_FOR_TRANSFER, WM_NAME_UNFINISHED_FLASHES,
    WM_TRACK_RUN_ENDED,
};

consteval bool AllDistinct(std::array<unsigned, kWindowMessages.size()> numbers) {
  std::sort(numbers.begin(), numbers.end());
  return std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end();
}
static_assert(AllDistinct(kWindowMessages), "two window messages share a number");

}  // namespace zarvik
