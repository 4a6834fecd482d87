#include "zarvik/update/service_target.h"

#include "zarvik/protocol/wire.h"

namespace zarvik::update {

void TServiceTarget::Report(const TDeviceReport& report) {
  if (report.Kind == REPORT_STATE && report.Sender.Address == FDevice.Address) {
    FKind.Heard(report);
  }
}

void TServiceTarget::GpsNumbersReported(std::int32_t first, std::int32_t second,
                                        std::uint32_t sender) {
  if (FRequested && sender == FDevice.Address.NetworkOrder() && !FNumbers) {
    FNumbers = TGpsNumbers{first, second};
  }
}

}  // namespace zarvik::update
