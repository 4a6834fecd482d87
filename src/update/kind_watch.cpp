#include "zarvik/update/kind_watch.h"

#include <algorithm>

#include "zarvik/protocol/target.h"

namespace zarvik::update {

void TKindWatch::Heard(const TDeviceReport& report) {
  ++FReports;
  FLastState = report.Value;
  FOnScoreboardPort = FOnScoreboardPort || report.Sender.Port == kSecondDevicePort;
}

std::optional<TDeviceKind> TKindWatch::Kind() const {
  if (FReports == 0) {
    return std::nullopt;
  }
  return DeviceKindOf(FLastState, FOnScoreboardPort);
}

std::optional<TDeviceKind> TKindWatch::Unwanted(std::initializer_list<TDeviceKind> wanted) const {
  const std::optional<TDeviceKind> kind = Kind();
  if (!kind || std::find(wanted.begin(), wanted.end(), *kind) != wanted.end()) {
    return std::nullopt;
  }
  return kind;
}

}  // namespace zarvik::update
