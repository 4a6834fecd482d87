#include "zarvik/update/flash_targets.h"

#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"

namespace zarvik::update {

std::optional<TUpdateTarget> AimedTarget(TDataExchangeThread& link, const std::string& text,
                                         TDeviceKind kind, std::string scoreboardBootText) {
  link.SetTarget(vcl::FromUtf8(text));
  const std::optional<TEndpoint> destination = link.CurrentDestination();
  if (!destination) {
    return std::nullopt;
  }
  TUpdateTarget target;
  target.Name = TargetName(*destination);
  target.Destination = *destination;
  target.Kind = kind;
  target.ScoreboardBootText = std::move(scoreboardBootText);
  return target;
}

std::string TargetAtOwnPort(TIpv4Address address, TDeviceKind kind) {
  return TargetName(TEndpoint{address, DevicePort(kind)});
}

std::optional<TUpdateTarget> SightedTarget(TDataExchangeThread& link, TIpv4Address address,
                                           TDeviceKind kind, const std::optional<std::string>& name,
                                           const TBootSettings& boot) {
  std::string bootText;
  if (FactsOf(kind).BootsAsScoreboard) {
    bootText =
        ScoreboardBootDatagram(name.value_or(""), boot.ScoreboardToken).value_or(std::string());
  }
  return AimedTarget(link, TargetAtOwnPort(address, kind), kind, std::move(bootText));
}

}  // namespace zarvik::update
