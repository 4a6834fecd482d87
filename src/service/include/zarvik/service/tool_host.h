// A command-line tool's link host, on the headless backend's message loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vcl/forms.h"
#include "zarvik/host/link_host.h"

namespace zarvik::service {

class TToolHost;

// What Open gives: the host, or the first port that could not be bound.
struct TToolHostOpening {
  std::unique_ptr<TToolHost> Host;
  std::uint16_t UnboundPort = 0;
};

class TToolHost {
 public:
  // No host when a port cannot be bound: the tool would hear no device.
  static TToolHostOpening Open(TLinkHostOptions options);
  TToolHost(const TToolHost&) = delete;
  TToolHost& operator=(const TToolHost&) = delete;

  TLinkHost& Host() { return *FHost; }
  // The one device the link watches and the service requests go to.
  void AimAt(const std::string& targetText);

 private:
  TToolHost();

  std::unique_ptr<vcl::TApplication> FApplication;
  // Last, so that it ends before the loop it waits on.
  std::unique_ptr<TLinkHost> FHost;
};

}  // namespace zarvik::service
