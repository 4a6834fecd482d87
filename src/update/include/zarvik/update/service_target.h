// The one device a service command (reset, GPS calibration) is for, as the
// command learns it before and after it sends: the device is listened to
// first, and a device of another kind, or a scoreboard addressed off its own
// port, is sent nothing. It never waits: its owner hands it the link's
// reports and GPS numbers, and waits as long as the constants say.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/endpoint.h"
#include "zarvik/update/kind_watch.h"
#include "zarvik/update/update_port.h"

namespace zarvik::update {

// The device is listened to this long before a command, or until it has
// reported this often: the link's first probes bring an answer at once, and a
// few of its reports show its state and its pace.
inline constexpr std::int64_t kListenBeforeMicroseconds = 1'500'000;
inline constexpr int kReportsBeforeCommand = 3;

struct TGpsNumbers {
  std::int32_t First = 0;
  std::int32_t Second = 0;
};

class TServiceTarget {
 public:
  explicit TServiceTarget(const TEndpoint& device) : FDevice(device) {}

  // A report of any device; only the target's state reports count.
  void Report(const TDeviceReport& report);
  // It has reported often enough to show its state and kind.
  bool Listened() const { return FKind.Reports() >= kReportsBeforeCommand; }
  // Anything came from it.
  bool Heard() const { return FKind.Reports() > 0; }
  // The kind it answered as last, once it answered.
  std::optional<TDeviceKind> Kind() const { return FKind.Kind(); }
  TKindFit Fit(std::initializer_list<TDeviceKind> wanted) const {
    return FitOf(FKind, FDevice.Port, wanted);
  }

  // The calibration request goes out now: numbers before it answer nothing.
  void CalibrationRequested() { FRequested = true; }
  // GPS numbers of any sender: another device's may come first, and only the
  // target's first after the request are its answer.
  void GpsNumbersReported(std::int32_t first, std::int32_t second, std::uint32_t sender);
  const std::optional<TGpsNumbers>& Numbers() const { return FNumbers; }

 private:
  TEndpoint FDevice;
  TKindWatch FKind;
  bool FRequested = false;
  std::optional<TGpsNumbers> FNumbers;
};

}  // namespace zarvik::update
