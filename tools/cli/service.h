// What reset and gps-calib share: a link aimed at one device, listened to
// before anything is sent, and the words for what they meet.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "requests.h"
#include "targets.h"
#include "tool_link.h"
#include "zarvik/protocol/device_kind.h"

namespace zarvik::cli {

// How long the device is listened to before a command: the link's first
// probes bring an answer at once, and a few of its reports show its state.
constexpr std::int64_t kListenBeforeMilliseconds = 1500;

int SendFailed(const TTarget& target, const std::string& what);
int Interruption();

struct TReportSeen {
  std::int64_t At;  // milliseconds of the monotonic clock
  std::uint16_t StateWord;
};

// The device's reports, from the link's start on.
struct TDeviceWatch {
  std::vector<TReportSeen> Reports;
  bool SecondDevice = false;
};

void Watch(TLinkHost& host, const TTarget& target, TDeviceWatch& watch);
void ListenBefore(TLinkHost& host, const TDeviceWatch& watch);

// What a command for `wanted` kinds would meet: nothing when the device is
// one of them or was not heard, else why the command is not sent.
std::optional<std::string> WrongKind(const TDeviceWatch& watch, const TTarget& target,
                                     std::initializer_list<TDeviceKind> wanted,
                                     std::string_view command);

using TServiceCommand = int (*)(const TServiceRequest& request, const TTarget& target,
                                TLinkHost& host);

// Runs `command` on a link aimed at the request's device, once its target
// parses and the link's ports are bound.
int RunOnTarget(const TServiceRequest& request, TServiceCommand command);

}  // namespace zarvik::cli
