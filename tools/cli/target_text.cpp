#include "target_text.h"

#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/strict_target.h"

namespace zarvik::cli {
namespace {

std::string RefusalMessage(const std::string& text, const TStrictTargetRefusal& refusal) {
  switch (refusal.Fault) {
    case TStrictTargetFault::LeadingZero:
      return "\"" + text +
             "\": a number with a leading zero is not taken (elsewhere it reads as octal); write " +
             refusal.Meant.Text();
    case TStrictTargetFault::BadPort:
      return "\"" + text + "\": the port is a number from 1 to 65535, and nothing follows it";
    case TStrictTargetFault::NotAnAddress:
      break;
  }
  return "not a device address: \"" + text +
         "\" (four numbers 0-255 as in 192.168.66.10, optionally with :port)";
}

}  // namespace

std::variant<TTarget, std::string> ReadTargetText(const std::string& text, bool scoreboard) {
  const auto read = ParseStrictTarget(
      text, DevicePort(scoreboard ? TDeviceKind::Scoreboard : TDeviceKind::Decoder));
  if (const auto* refusal = std::get_if<TStrictTargetRefusal>(&read)) {
    return RefusalMessage(text, *refusal);
  }
  const TEndpoint destination = std::get<TEndpoint>(read);
  return TTarget{TargetName(destination), destination};
}

}  // namespace zarvik::cli
