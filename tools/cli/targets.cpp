#include "targets.h"

#include "console.h"
#include "zarvik/service/destination.h"

namespace zarvik::cli {
namespace {

// The one place a parsed target is judged as a destination before use.
bool IsDeviceDestination(const TTarget& target) {
  if (!service::IsOneDevice(target.Destination.Address)) {
    ReportError("\"" + target.Text +
                "\" is a broadcast, multicast or unspecified address, not one device");
    return false;
  }
  return true;
}

}  // namespace

std::optional<TTarget> ParseTargetText(const std::string& text, bool scoreboard) {
  std::variant<TTarget, std::string> target = ReadTargetText(text, scoreboard);
  if (const auto* message = std::get_if<std::string>(&target)) {
    ReportError(*message);
    return std::nullopt;
  }
  if (!IsDeviceDestination(std::get<TTarget>(target))) {
    return std::nullopt;
  }
  return std::get<TTarget>(std::move(target));
}

std::optional<std::vector<TTarget>> ParseTargets(const std::vector<std::string>& texts,
                                                 bool scoreboard) {
  // An empty list of texts gives an empty vector, not nullopt: nullopt means that a text was
  // refused. One refusal also drops the targets already read.
  std::vector<TTarget> targets;
  for (const std::string& text : texts) {
    std::optional<TTarget> target = ParseTargetText(text, scoreboard);
    if (!target) {
      return std::nullopt;
    }
    targets.push_back(std::move(*target));
  }
  return targets;
}

}  // namespace zarvik::cli
