// reset and gps-calib: the service commands of one device.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "reporter.h"
#include "session.h"
#include "targets.h"
#include "vcl/clock.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"
#include "zarvik/update/device_reset.h"
#include "zarvik/update/loop_port.h"
#include "zarvik/update/requests.h"

namespace zarvik::cli {
namespace {

int SendFailed(const TTarget& target, const std::string& what) {
  ReportError(target.Text + ": the " + what + " could not be sent: " + LastSocketError());
  return kExitSendFailed;
}

int Interruption() {
  ReportError("interrupted");
  return kExitInterrupted;
}

void PrintResetResult(const TServiceRequest& request, const TTarget& target) {
  TReporter::For(request.Output)
      ->Result(target.Text + (request.Wait ? ": restarted, working mode again" : ": restart sent"),
               {{"target", target.Text},
                {"restart_sent", true},
                {"working_mode", request.Wait ? TJson(true) : TJson()}});
}

// How long the device is listened to before a calibration: the link's first
// probes bring an answer at once, and a few of its reports show its state.
constexpr std::int64_t kListenBeforeMilliseconds = 1500;
constexpr std::size_t kReportsToListenFor = 3;

struct TReportSeen {
  std::int64_t At;  // milliseconds of the monotonic clock
  std::uint16_t StateWord;
};

// The device's reports, from the link's start on.
struct TDeviceWatch {
  std::vector<TReportSeen> Reports;
  bool SecondDevice = false;
};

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

// Why a restart was not proven, in the technician's words.
std::string WhatWasSeen(const update::TDeviceReset& reset, const TTarget& target,
                        int timeoutSeconds) {
  if (!reset.HeardAfterReset()) {
    return "restart sent, but the device was not heard in working mode within " +
           std::to_string(timeoutSeconds) + " s";
  }
  if (reset.FromUpdateMode()) {
    return "restart sent " + std::to_string(reset.ResetsSent()) +
           (reset.ResetsSent() == 1 ? " time" : " times") +
           ", but the device still reports update mode; an image that does not check keeps it "
           "there: flash it again with: zarvik-fw flash IMAGE --target " +
           target.Text;
  }
  return "restart sent, but the device went on reporting without the pause of a restart: it "
         "did not restart (is the address or port right?)";
}

void ListenBefore(TLinkSession& session, const TDeviceWatch& watch) {
  session.WaitUntil([&] { return watch.Reports.size() >= kReportsToListenFor; },
                    kListenBeforeMilliseconds);
}

// The device is asked for its state before and after the restart; only its
// answers after it count, and only as evidence of it.
int Reset(const TServiceRequest& request, const TTarget& target, TLinkSession& session) {
  if (!request.Wait) {
    if (!update::SendResetRequest(session.Link())) {
      return SendFailed(target, "restart");
    }
    PrintResetResult(request, target);
    return kExitSuccess;
  }
  update::TLoopUpdatePort port([&session] { return &session.Link(); }, LastSocketError);
  update::TDeviceReset reset(target.Destination, target.Destination.Port == kSecondDevicePort, port,
                             std::int64_t{request.TimeoutSeconds} * 1'000'000);
  port.SetWakeHandler([&] {
    if (!Interrupted()) {
      reset.Tick(port.Now());
    }
  });
  TDeviceWatch watch;
  Watch(session, target, watch);
  session.OnReport = [&](const update::TDeviceReport& report) {
    if (report.Sender.Address == target.Destination.Address && !Interrupted()) {
      update::TDeviceReport arrived = report;
      arrived.Arrival = arrived.Arrival == 0 ? port.Arrival() : arrived.Arrival;
      reset.Report(arrived);
    }
  };
  reset.Listen();
  session.WaitUntil([&] { return reset.Listened(); }, kListenBeforeMilliseconds * 2);
  if (Interrupted()) {
    return Interruption();
  }
  if (const std::optional<std::string> wrong =
          WrongKind(watch, target, {TDeviceKind::Decoder, TDeviceKind::Scoreboard},
                    "reset restarts decoders and scoreboards; nothing was sent")) {
    ReportError(*wrong);
    return kExitNoAnswer;
  }
  reset.Reset();
  if (reset.Outcome() == update::TResetOutcome::SendFailed) {
    return SendFailed(target, "restart");
  }
  PrintProgress(request.Output,
                target.Text + ": restart sent, waiting for the device in working mode");
  const TWaitResult result =
      session.WaitUntil([&] { return reset.Outcome() != update::TResetOutcome::Waiting; },
                        std::int64_t{request.TimeoutSeconds} * 1000 + kListenBeforeMilliseconds);
  if (result == TWaitResult::Interrupted) {
    return Interruption();
  }
  if (reset.Outcome() != update::TResetOutcome::Restarted) {
    ReportError(target.Text + ": " + WhatWasSeen(reset, target, request.TimeoutSeconds));
    return kExitNoAnswer;
  }
  PrintResetResult(request, target);
  return kExitSuccess;
}

// The request is not repeated: a second one would start the calibration anew.
int GpsCalib(const TServiceRequest& request, const TTarget& target, TLinkSession& session) {
  TDeviceWatch watch;
  Watch(session, target, watch);
  ListenBefore(session, watch);
  if (Interrupted()) {
    return Interruption();
  }
  if (const std::optional<std::string> wrong =
          WrongKind(watch, target, {TDeviceKind::Decoder},
                    "only decoders take a GPS calibration; nothing was sent")) {
    ReportError(*wrong);
    return kExitNoAnswer;
  }
  std::optional<std::pair<std::int32_t, std::int32_t>> numbers;
  // Another device's numbers may come first; only the target's are its answer.
  session.OnGpsCalib = [&](std::int32_t first, std::int32_t second, std::uint32_t sender) {
    if (sender == target.Destination.Address && !numbers) {
      numbers.emplace(first, second);
    }
  };
  if (!update::SendGpsCalibRequest(session.Link())) {
    return SendFailed(target, "calibration request");
  }
  PrintProgress(request.Output, target.Text + ": calibration started, waiting for its numbers");
  const TWaitResult result = session.WaitUntil([&] { return numbers.has_value(); },
                                               std::int64_t{request.TimeoutSeconds} * 1000);
  if (result == TWaitResult::Interrupted) {
    return Interruption();
  }
  if (result == TWaitResult::TimedOut) {
    ReportError(target.Text + ": no GPS calibration result within " +
                std::to_string(request.TimeoutSeconds) + " s");
    return kExitNoAnswer;
  }
  TReporter::For(request.Output)
      ->Result(fmt::format("{} {}", numbers->first, numbers->second),
               {{"target", target.Text}, {"first", numbers->first}, {"second", numbers->second}});
  return kExitSuccess;
}

using TServiceCommand = int (*)(const TServiceRequest& request, const TTarget& target,
                                TLinkSession& session);

// Runs `command` on a link aimed at the request's device, once its target
// parses and the link's ports are bound.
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

}  // namespace

int RunReset(const TServiceRequest& request) {
  return RunOnTarget(request, Reset);
}

int RunGpsCalib(const TServiceRequest& request) {
  return RunOnTarget(request, GpsCalib);
}

}  // namespace zarvik::cli
