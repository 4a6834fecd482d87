#include "zarvik/protocol/device_kind.h"

#include <array>
#include <utility>

#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"

namespace zarvik {
namespace {

constexpr std::array<std::pair<TDeviceKind, std::string_view>, 4> kNames{{
    {TDeviceKind::Decoder, "decoder"},
    {TDeviceKind::Console, "console"},
    {TDeviceKind::Repeater, "repeater"},
    {TDeviceKind::Scoreboard, "scoreboard"},
}};

}  // namespace

TDeviceKind DeviceKindOf(std::uint16_t stateWord, bool onScoreboardPort) {
  switch (ClassifyStateWord(stateWord)) {
    case TStateClass::Console:
      return TDeviceKind::Console;
    case TStateClass::Repeater:
      return TDeviceKind::Repeater;
    case TStateClass::UpdateMode:
    case TStateClass::WorkingMode:
      break;
  }
  return onScoreboardPort ? TDeviceKind::Scoreboard : TDeviceKind::Decoder;
}

std::string_view DeviceKindName(TDeviceKind kind) {
  for (const auto& [named, name] : kNames) {
    if (named == kind) {
      return name;
    }
  }
  return {};
}

std::optional<TDeviceKind> DeviceKindNamed(std::string_view name) {
  for (const auto& [kind, named] : kNames) {
    if (named == name) {
      return kind;
    }
  }
  return std::nullopt;
}

std::uint16_t DevicePort(TDeviceKind kind) {
  return kind == TDeviceKind::Scoreboard ? kSecondDevicePort : kMainPort;
}

}  // namespace zarvik
