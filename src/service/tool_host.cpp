#include "zarvik/service/tool_host.h"

#include "vcl/backends.h"

namespace zarvik::service {

TToolHost::TToolHost()
    : FApplication(std::make_unique<vcl::TApplication>(vcl::headless::Backend())) {
  FApplication->Initialize();
}

TToolHostOpening TToolHost::Open(TLinkHostOptions options) {
  std::unique_ptr<TToolHost> tool(new TToolHost());
  TLinkOpening opening = TLinkHost::Open(std::move(options));
  if (!opening.Host) {
    return {nullptr, opening.UnboundPort};
  }
  tool->FHost = std::move(opening.Host);
  return {std::move(tool), 0};
}

void TToolHost::AimAt(const std::string& targetText) {
  FHost->Link().SetTarget(vcl::FromUtf8(targetText));
}

}  // namespace zarvik::service
