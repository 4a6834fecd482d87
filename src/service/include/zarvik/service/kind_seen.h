// What a request to one device heard of its kind, and whether it fitted.
#pragma once

#include <optional>

#include "zarvik/protocol/device_kind.h"
#include "zarvik/update/kind_watch.h"

namespace zarvik::service {

struct TKindSeen {
  update::TKindFit Fit = update::TKindFit::Fits;
  // None when nothing was heard.
  std::optional<TDeviceKind> Kind;
};

}  // namespace zarvik::service
