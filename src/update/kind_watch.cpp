/*
 * Works out a device's kind from the last state it reported and the port it is known by, then
 * holds that against the kinds a command wants. Before the first report there is no kind, and
 * FitOf answers Fits.
 */
#include "zarvik/update/kind_watch.h"

#include <algorithm>

#include "zarvik/protocol/target.h"

namespace zarvik::update {

void TKindWatch::Heard(const TDeviceReport& report) {
  ++FReports;
  FLastState = report.Value;
  // Only kMainPort gives way to the sender's port; once another port is held, later reports leave
  // it.
  if (FPort == kMainPort && KindAtOwnPort(report.Sender.Port)) {
    FPort = report.Sender.Port;
  }
}

std::optional<TDeviceKind> TKindWatch::Kind() const {
  if (FReports == 0) {
    return std::nullopt;
  }
  return DeviceKindOf(FLastState, FPort);
}

std::optional<std::uint16_t> TKindWatch::LastState() const {
  return FReports == 0 ? std::nullopt : std::optional(FLastState);
}

std::optional<TDeviceKind> TKindWatch::Unwanted(std::initializer_list<TDeviceKind> wanted) const {
  const std::optional<TDeviceKind> kind = Kind();
  if (!kind || std::find(wanted.begin(), wanted.end(), *kind) != wanted.end()) {
    return std::nullopt;
  }
  return kind;
}

TKindFit FitOf(const TKindWatch& watch, std::uint16_t port,
               std::initializer_list<TDeviceKind> wanted) {
  if (watch.Unwanted(wanted)) {
    return TKindFit::OtherKind;
  }
  const std::optional<TDeviceKind> kind = watch.Kind();
  // `port` is the one the caller addressed, not the one learnt from reports.
  const bool offItsPort = kind && FactsOf(*kind).BootsAsScoreboard && port != DevicePort(*kind);
  return offItsPort ? TKindFit::ScoreboardOffItsPort : TKindFit::Fits;
}

}  // namespace zarvik::update
