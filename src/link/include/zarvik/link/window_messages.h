// The window messages by which the device link reports to the window.
#pragma once

namespace zarvik {

// WM_APP + 2 and + 3; WM_DEVICE_REPORT's WParam is MakeReportWParam's.
inline constexpr unsigned WM_DEVICE_REPORT = 0x8002;
inline constexpr unsigned WM_GPS_CALIB = 0x8003;

}  // namespace zarvik
