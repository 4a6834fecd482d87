/*
 * Checks the target texts and turns them into destinations, reporting the first one that does not
 * name a single device.
 */
#include "Targets.h"

#include "Console.h"
#include "zarvik/link/DataExchangeThread.h"

namespace zarvik::cli {

std::optional<TTarget> ParseTargetText(const std::string& text, bool scoreboard) {
  std::string withPort = text;
  if (scoreboard && text.find(':') == std::string::npos) {
    withPort += ":" + std::to_string(kSecondDevicePort);
  }
  const std::optional<TDestination> destination = ParseTarget(withPort);
  // The original text is tested for being empty, since for a scoreboard withPort already holds a
  // colon and a port.
  if (text.empty() || !destination) {
    ReportError("not a device address: \"" + text + "\"");
    return std::nullopt;
  }
  if (!IsUnicastDestination(destination->address, LocalInterfaceAddresses())) {
    ReportError("\"" + text +
                "\" is a broadcast, multicast or unspecified address, not one device");
    return std::nullopt;
  }
  return TTarget{withPort, *destination};
}

std::optional<std::vector<TTarget>> ParseTargets(const std::vector<std::string>& texts,
                                                 bool scoreboard) {
  std::vector<TTarget> targets;
  for (const std::string& text : texts) {
    std::optional<TTarget> target = ParseTargetText(text, scoreboard);
    if (!target) {
      // One bad text discards the targets already parsed.
      return std::nullopt;
    }
    targets.push_back(std::move(*target));
  }
  return targets;
}

}  // namespace zarvik::cli
