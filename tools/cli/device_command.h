// What reset and gps-calib share: a link aimed at one device, and the words
// for what they meet.
#pragma once

#include <string>
#include <string_view>

#include "command_requests.h"
#include "open_tool_host.h"
#include "targets.h"
#include "zarvik/service/kind_seen.h"

namespace zarvik::cli {

int SendFailed(const TTarget& target, const std::string& what);
int Interruption();

// Tells why a command is not sent to the device, which answered as another
// kind or off its port, in the technician's words.
int WrongKind(const service::TKindSeen& seen, const TTarget& target, std::string_view command);

using TServiceCommand = int (*)(const TServiceRequest& request, const TTarget& target,
                                TLinkHost& host);

// Runs `command` on a link aimed at the request's device, once its target
// parses and the link's ports are bound.
int RunOnTarget(const TServiceRequest& request, TServiceCommand command);

}  // namespace zarvik::cli
