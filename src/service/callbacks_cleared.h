// The host's callbacks a request sets, cleared as it returns, so that none
// outlives the state it captured.
#pragma once

#include "zarvik/host/link_host.h"

namespace zarvik::service {

class TCallbacksCleared {
 public:
  explicit TCallbacksCleared(TLinkHost& host) : FHost(host) {}
  ~TCallbacksCleared() {
    FHost.OnReport = nullptr;
    FHost.OnGpsCalib = nullptr;
  }
  TCallbacksCleared(const TCallbacksCleared&) = delete;
  TCallbacksCleared& operator=(const TCallbacksCleared&) = delete;

 private:
  TLinkHost& FHost;
};

}  // namespace zarvik::service
