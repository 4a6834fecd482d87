// reset and gps-calib: the service commands of one device.
#include <cstdio>
#include <string>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "session.h"
#include "targets.h"
#include "zarvik/protocol/state.h"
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
  if (request.Output.Json) {
    TJsonObject result;
    result.Add("target", target.Text).Add("restart_sent", true);
    if (request.Wait) {
      result.Add("working_mode", true);
    } else {
      result.AddNull("working_mode");
    }
    PrintResult(result.Text());
  } else {
    PrintResult(target.Text +
                (request.Wait ? ": restarted, working mode again" : ": restart sent"));
  }
}

// Only reports that come after the restart count: the device that answered
// before it proves nothing.
int Reset(const TServiceRequest& request, const TTarget& target, TLinkSession& session) {
  session.WaitUntil([] { return true; }, 0);
  bool working = false;
  session.OnState = [&](std::uint32_t address, std::uint16_t stateWord) {
    working = working || (address == target.Destination.Address &&
                          ClassifyStateWord(stateWord) == TStateClass::WorkingMode);
  };
  if (!update::SendResetRequest(session.Link())) {
    return SendFailed(target, "restart");
  }
  if (request.Wait) {
    PrintProgress(request.Output,
                  target.Text + ": restart sent, waiting for the device in working mode");
    const TWaitResult result =
        session.WaitUntil([&] { return working; }, std::int64_t{request.TimeoutSeconds} * 1000);
    if (result == TWaitResult::Interrupted) {
      return Interruption();
    }
    if (result == TWaitResult::TimedOut) {
      ReportError(target.Text +
                  ": restart sent, but the device was not heard in working mode within " +
                  std::to_string(request.TimeoutSeconds) + " s");
      return kExitNoAnswer;
    }
  }
  PrintResetResult(request, target);
  return kExitSuccess;
}

// The request is not repeated: a second one would start the calibration anew.
int GpsCalib(const TServiceRequest& request, const TTarget& target, TLinkSession& session) {
  std::optional<std::pair<std::int32_t, std::int32_t>> numbers;
  session.OnGpsCalib = [&](std::int32_t first, std::int32_t second) {
    numbers.emplace(first, second);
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
  if (request.Output.Json) {
    PrintResult(TJsonObject()
                    .Add("target", target.Text)
                    .Add("first", numbers->first)
                    .Add("second", numbers->second)
                    .Text());
  } else {
    PrintResult(std::to_string(numbers->first) + " " + std::to_string(numbers->second));
  }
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
