#include "zarvik/service/device_restart.h"

#include "callbacks_cleared.h"
#include "zarvik/protocol/target.h"
#include "zarvik/update/device_reset.h"
#include "zarvik/update/loop_port.h"
#include "zarvik/update/requests.h"
#include "zarvik/update/service_target.h"

namespace zarvik::service {
namespace {

constexpr std::int64_t kListenMilliseconds = update::kListenBeforeMicroseconds / 1000;

TRestartResult ResultOf(TRestartEnd end, const update::TDeviceReset& reset) {
  TRestartResult result;
  result.End = end;
  result.Seen.Kind = reset.Kind();
  result.HeardBeforeReset = reset.HeardBeforeReset();
  result.HeardAfterReset = reset.HeardAfterReset();
  result.FromUpdateMode = reset.FromUpdateMode();
  result.ResetsSent = reset.ResetsSent();
  return result;
}

}  // namespace

// The device is asked for its state before and after the restart; only its
// answers after it count, and only as evidence of it.
TRestartResult RestartDevice(TLinkHost& host, const TEndpoint& device, bool wait,
                             int timeoutSeconds, std::function<std::string()> sendError,
                             const std::function<void()>& sent) {
  if (!wait) {
    TRestartResult result;
    result.End =
        update::SendResetRequest(host.Link()) ? TRestartEnd::Sent : TRestartEnd::SendFailed;
    return result;
  }
  update::TLoopUpdatePort port([&host] { return &host.Link(); }, std::move(sendError));
  const std::optional<TDeviceKind> ownPortKind = KindAtOwnPort(device.Port);
  update::TDeviceReset reset(device, ownPortKind && FactsOf(*ownPortKind).BootsAsScoreboard, port,
                             std::int64_t{timeoutSeconds} * 1'000'000);
  const TCallbacksCleared cleared(host);
  port.SetWakeHandler([&] {
    if (!host.Interrupted()) {
      reset.Tick(port.Now());
    }
  });
  host.OnReport = [&](const TDeviceReport& report) {
    if (!host.Interrupted()) {
      reset.Report(port.Arrived(report));
    }
  };
  reset.Listen();
  host.WaitUntil([&] { return reset.Listened(); }, kListenMilliseconds * 2);
  if (host.Interrupted()) {
    return ResultOf(TRestartEnd::Interrupted, reset);
  }
  const update::TKindFit fit = reset.Fit({TDeviceKind::Decoder, TDeviceKind::Scoreboard});
  if (fit != update::TKindFit::Fits) {
    TRestartResult result = ResultOf(TRestartEnd::WrongKind, reset);
    result.Seen.Fit = fit;
    return result;
  }
  reset.Reset();
  if (reset.Outcome() == update::TResetOutcome::SendFailed) {
    return ResultOf(TRestartEnd::SendFailed, reset);
  }
  sent();
  const TWaitResult waited =
      host.WaitUntil([&] { return reset.Outcome() != update::TResetOutcome::Waiting; },
                     std::int64_t{timeoutSeconds} * 1000 + kListenMilliseconds);
  if (waited == TWaitResult::Interrupted) {
    return ResultOf(TRestartEnd::Interrupted, reset);
  }
  return ResultOf(reset.Outcome() == update::TResetOutcome::Restarted ? TRestartEnd::Restarted
                                                                      : TRestartEnd::Unproven,
                  reset);
}

}  // namespace zarvik::service
