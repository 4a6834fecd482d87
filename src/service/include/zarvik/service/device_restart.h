// A device's restart from the tool: listened to first, sent nothing unless it
// is a decoder or a scoreboard at its own port, then restarted and, when the
// caller waits, proven back in working mode within the timeout.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zarvik/host/link_host.h"
#include "zarvik/protocol/endpoint.h"
#include "zarvik/service/kind_seen.h"

namespace zarvik::service {

enum class TRestartEnd {
  Sent,        // without a wait for its proof
  Restarted,   // proven back in working mode
  Unproven,    // no proof within the timeout
  WrongKind,   // nothing was sent
  SendFailed,  // the platform refused CMD_RESET
  Interrupted,
};

// What was seen of the device, for the words of the end.
struct TRestartResult {
  TRestartEnd End = TRestartEnd::Sent;
  TKindSeen Seen;
  bool HeardBeforeReset = false;
  bool HeardAfterReset = false;
  bool FromUpdateMode = false;
  int ResetsSent = 0;
};

// `timeoutSeconds`: how long the restart may take to show. `sent` is told
// once the restart went out and its proof is awaited.
TRestartResult RestartDevice(TLinkHost& host, const TEndpoint& device, bool wait,
                             int timeoutSeconds, std::function<std::string()> sendError,
                             const std::function<void()>& sent);

}  // namespace zarvik::service
