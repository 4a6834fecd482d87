#include "zarvik/service/flash_targets_chosen.h"

#include "zarvik/update/flash_targets.h"
#include "zarvik/update/update_batch.h"

namespace zarvik::service {

std::variant<std::vector<update::TUpdateTarget>, TNoTargets> GivenTargets(
    TLinkHost& host, const std::vector<std::string>& texts,
    const std::optional<std::string>& scoreboardBootText) {
  std::vector<update::TUpdateTarget> targets;
  for (const std::string& text : texts) {
    std::optional<update::TUpdateTarget> target = update::AimedTarget(
        host.Link(), text, scoreboardBootText ? TDeviceKind::Scoreboard : TDeviceKind::Decoder,
        scoreboardBootText.value_or(std::string()));
    if (!target) {
      return TNoTargets{TTargetFault::Unread, text};
    }
    targets.push_back(std::move(*target));
  }
  if (const std::optional<TIpv4Address> twice = update::RepeatedAddress(targets)) {
    return TNoTargets{TTargetFault::Repeated, twice->Text()};
  }
  return targets;
}

std::variant<std::vector<TSighting>, TNoTargets> DiscoveredOfKind(TLinkHost& host,
                                                                  TDeviceKind kind) {
  std::optional<std::vector<TSighting>> found =
      Discover(host, std::int64_t{kScanSeconds} * 1000, kind);
  if (!found) {
    return TNoTargets{TTargetFault::Interrupted, {}};
  }
  if (found->empty()) {
    return TNoTargets{TTargetFault::NoneAnswered, {}};
  }
  return std::move(*found);
}

TSightedTargets SightedTargets(TLinkHost& host, const std::vector<TSighting>& found,
                               const TBootSettings& boot) {
  TSightedTargets sighted;
  for (const TSighting& device : found) {
    if (std::optional<update::TUpdateTarget> target =
            update::SightedTarget(host.Link(), device.Address, device.Kind, device.Name, boot)) {
      sighted.Targets.push_back(std::move(*target));
    } else {
      sighted.Unread.push_back(update::TargetAtOwnPort(device.Address, device.Kind));
    }
  }
  return sighted;
}

}  // namespace zarvik::service
