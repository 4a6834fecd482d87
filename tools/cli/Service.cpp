// reset and gps-calib: the service commands of one device.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "Session.h"
#include "Targets.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/wire.h"

namespace zarvik::cli {

// The parsed target serves only as a check; the link is given the original text. No answer is
// awaited, so success means that the command was handed over, not that the device has restarted.
int RunReset(const std::string& target) {
  if (!ParseTargetText(target, false)) {
    return kExitBadArguments;
  }
  TLinkSession session;
  session.Link().SetTarget(vcl::FromUtf8(target));
  session.Link().SendCommand(MakeCommandFrame(CMD_RESET));
  std::printf("%s: restart sent\n", target.c_str());
  return kExitSuccess;
}

// The request is not repeated: a second one would start the calibration anew.
int RunGpsCalib(const std::string& target, int timeoutSeconds) {
  if (!ParseTargetText(target, false)) {
    return kExitBadArguments;
  }
  TLinkSession session;
  std::optional<std::pair<std::int32_t, std::int32_t>> numbers;
  // Set before the request goes out, so that even a quick answer finds its handler.
  session.OnGpsCalib = [&](std::int32_t first, std::int32_t second) {
    numbers.emplace(first, second);
  };
  session.Link().SetTarget(vcl::FromUtf8(target));
  const std::string request = GpsCalibStartDatagram();
  session.Link().SendData(request.data(), static_cast<std::int32_t>(request.size()));
  // The wait ends early once the handler has stored a result. The product is formed in 64 bits,
  // since 3000000 seconds in milliseconds would overflow a 32-bit int.
  const TWaitResult result =
      session.WaitUntil([&] { return numbers.has_value(); }, std::int64_t{timeoutSeconds} * 1000);
  if (result == TWaitResult::Interrupted) {
    ReportError("interrupted");
    return kExitInterrupted;
  }
  if (result == TWaitResult::TimedOut) {
    ReportError(target + ": no GPS calibration result within " + std::to_string(timeoutSeconds) +
                " s");
    return kExitNoAnswer;
  }
  // Both failing results have returned above, so the numbers are present here.
  std::printf("%d %d\n", numbers->first, numbers->second);
  return kExitSuccess;
}

}  // namespace zarvik::cli
