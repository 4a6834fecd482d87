#include "service.h"

#include <algorithm>

#include "console.h"
#include "exit_codes.h"
#include "vcl/clock.h"
#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"
#include "zarvik/update/next_step.h"

namespace zarvik::cli {
namespace {

constexpr std::size_t kReportsToListenFor = 3;

}  // namespace

int SendFailed(const TTarget& target, const std::string& what) {
  ReportError(target.Text + ": the " + what + " could not be sent: " + LastSocketError() +
              "; nothing was sent: " + update::CheckTheAddress(update::TCommandWords()));
  return kExitSendFailed;
}

int Interruption() {
  ReportError("interrupted");
  return kExitInterrupted;
}

void Watch(TLinkSession& session, const TTarget& target, TDeviceWatch& watch) {
  session.OnState = [&session, &target, &watch](std::uint32_t address, std::uint16_t stateWord) {
    if (address == target.Destination.Address) {
      watch.Reports.push_back({vcl::Clock().Milliseconds(), stateWord});
      watch.SecondDevice = session.HeardAsSecondDevice(address);
    }
  };
}

// What a command for `wanted` kinds would meet: nothing when the device is
// one of them or was not heard, else why the command is not sent.
std::optional<std::string> WrongKind(const TDeviceWatch& watch, const TTarget& target,
                                     std::initializer_list<TDeviceKind> wanted,
                                     std::string_view command) {
  if (watch.Reports.empty()) {
    return std::nullopt;
  }
  const TDeviceKind kind = DeviceKindOf(watch.Reports.back().StateWord, watch.SecondDevice);
  if (std::find(wanted.begin(), wanted.end(), kind) != wanted.end()) {
    if (kind != TDeviceKind::Scoreboard || target.Destination.Port == kSecondDevicePort) {
      return std::nullopt;
    }
    return target.Text + ": answers as a scoreboard, which listens on port 2309; use --target " +
           FormatInetAddr(target.Destination.Address) + ":2309";
  }
  return target.Text + ": answers as a " + std::string(DeviceKindName(kind)) + "; " +
         std::string(command);
}

void ListenBefore(TLinkSession& session, const TDeviceWatch& watch) {
  session.WaitUntil([&] { return watch.Reports.size() >= kReportsToListenFor; },
                    kListenBeforeMilliseconds);
}

int RunOnTarget(const TServiceRequest& request, TServiceCommand command) {
  const std::optional<TTarget> target = ParseTargetText(request.Target, false);
  if (!target) {
    return kExitBadArguments;
  }
  const std::unique_ptr<TLinkSession> session = TLinkSession::Open(request.Output);
  if (!session) {
    return kExitPortInUse;
  }
  session->Link().SetTarget(vcl::FromUtf8(target->Text));
  return command(request, *target, *session);
}

}  // namespace zarvik::cli
