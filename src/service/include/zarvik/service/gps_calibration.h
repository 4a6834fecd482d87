// A decoder's GPS calibration from the tool: listened to first, sent the
// request once (a second would start the calibration anew), then awaited
// for its two numbers within the timeout.
#pragma once

#include <functional>

#include "zarvik/host/link_host.h"
#include "zarvik/protocol/endpoint.h"
#include "zarvik/service/kind_seen.h"
#include "zarvik/update/service_target.h"

namespace zarvik::service {

enum class TCalibrationEnd {
  Numbers,
  NoNumbers,   // none within the timeout
  WrongKind,   // nothing was sent
  SendFailed,  // the platform refused the request
  Interrupted,
};

struct TCalibrationResult {
  TCalibrationEnd End = TCalibrationEnd::Numbers;
  TKindSeen Seen;
  // Anything came from the device.
  bool Heard = false;
  update::TGpsNumbers Numbers;
};

// `sent` is told once the request went out, with whether the device was heard before.
TCalibrationResult CalibrateGps(TLinkHost& host, const TEndpoint& device, int timeoutSeconds,
                                const std::function<void(bool heard)>& sent);

}  // namespace zarvik::service
