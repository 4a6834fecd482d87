#include "zarvik/service/gps_calibration.h"

#include "callbacks_cleared.h"
#include "zarvik/update/requests.h"

namespace zarvik::service {
namespace {

TCalibrationResult ResultOf(TCalibrationEnd end, const update::TServiceTarget& device) {
  TCalibrationResult result;
  result.End = end;
  result.Seen.Kind = device.Kind();
  result.Heard = device.Heard();
  if (device.Numbers()) {
    result.Numbers = *device.Numbers();
  }
  return result;
}

}  // namespace

TCalibrationResult CalibrateGps(TLinkHost& host, const TEndpoint& device, int timeoutSeconds,
                                const std::function<void(bool heard)>& sent) {
  update::TServiceTarget target(device);
  const TCallbacksCleared cleared(host);
  host.OnReport = [&target](const TDeviceReport& report) { target.Report(report); };
  host.OnGpsCalib = [&target](std::int32_t first, std::int32_t second, std::uint32_t sender) {
    target.GpsNumbersReported(first, second, sender);
  };
  host.WaitUntil([&target] { return target.Listened(); }, update::kListenBeforeMicroseconds / 1000);
  if (host.Interrupted()) {
    return ResultOf(TCalibrationEnd::Interrupted, target);
  }
  const update::TKindFit fit = target.Fit({TDeviceKind::Decoder});
  if (fit != update::TKindFit::Fits) {
    TCalibrationResult result = ResultOf(TCalibrationEnd::WrongKind, target);
    result.Seen.Fit = fit;
    return result;
  }
  target.CalibrationRequested();
  if (!update::SendGpsCalibRequest(host.Link())) {
    return ResultOf(TCalibrationEnd::SendFailed, target);
  }
  sent(target.Heard());
  const TWaitResult waited = host.WaitUntil([&target] { return target.Numbers().has_value(); },
                                            std::int64_t{timeoutSeconds} * 1000);
  if (waited == TWaitResult::Interrupted) {
    return ResultOf(TCalibrationEnd::Interrupted, target);
  }
  return ResultOf(
      waited == TWaitResult::TimedOut ? TCalibrationEnd::NoNumbers : TCalibrationEnd::Numbers,
      target);
}

}  // namespace zarvik::service
