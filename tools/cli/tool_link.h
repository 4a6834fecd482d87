// A command's link host, on the headless backend's message loop.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "output.h"
#include "vcl/forms.h"
#include "zarvik/host/link_host.h"

namespace zarvik::cli {

class TToolLink {
 public:
  // Reports a port that cannot be bound and answers nothing then: the tool
  // would hear no device (kExitPortInUse). Probes and broadcasts only on the
  // adapters of `chosenInterfaces` (own addresses), on every one when empty.
  static std::unique_ptr<TToolLink> Open(const TOutputOptions& output,
                                         std::vector<std::uint32_t> chosenInterfaces = {});
  TToolLink(const TToolLink&) = delete;
  TToolLink& operator=(const TToolLink&) = delete;

  TLinkHost& Host() { return *FHost; }

 private:
  TToolLink();

  std::unique_ptr<vcl::TApplication> FApplication;
  // Last, so that it ends before the loop it waits on.
  std::unique_ptr<TLinkHost> FHost;
};

}  // namespace zarvik::cli
