// The targets of a flash as the batch takes them: the addresses given, or
// the devices of one kind a scan hears; or why there are none.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zarvik/host/discovery.h"
#include "zarvik/host/link_host.h"
#include "zarvik/protocol/boot_settings.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/update/device_update.h"

namespace zarvik::service {

enum class TTargetFault {
  Unread,        // the link reads no device in Text
  Repeated,      // Text is given twice
  NoneAnswered,  // no device of the kind answered the scan
  Interrupted,
};

struct TNoTargets {
  TTargetFault Fault = TTargetFault::Unread;
  // The target text unread, or the address repeated.
  std::string Text;
};

// `texts` as the link reads them once aimed there; for scoreboards, each is
// asked into update mode with `scoreboardBootText`, when given.
std::variant<std::vector<update::TUpdateTarget>, TNoTargets> GivenTargets(
    TLinkHost& host, const std::vector<std::string>& texts,
    const std::optional<std::string>& scoreboardBootText);

// Listens as a scan does by default and answers the devices of `kind`, in the
// order of the dotted numbers.
std::variant<std::vector<TSighting>, TNoTargets> DiscoveredOfKind(TLinkHost& host,
                                                                  TDeviceKind kind);

struct TSightedTargets {
  std::vector<update::TUpdateTarget> Targets;
  // The texts of the devices heard that the link reads no device in, which
  // are left out.
  std::vector<std::string> Unread;
};

// The devices heard, each aimed at its kind's own port.
TSightedTargets SightedTargets(TLinkHost& host, const std::vector<TSighting>& found,
                               const TBootSettings& boot);

}  // namespace zarvik::service
