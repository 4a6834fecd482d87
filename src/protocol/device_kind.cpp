#include "zarvik/protocol/device_kind.h"

#include <array>

#include "zarvik/protocol/state.h"
#include "zarvik/protocol/target.h"

namespace zarvik {
namespace {

// In the enum's order, which FactsOf indexes by.
constexpr std::array<TDeviceKindFacts, 4> kKinds{{
    {TDeviceKind::Decoder, "decoder", "декодер", kMainPort, true, false},
    {TDeviceKind::Console, "console", "консоль", kMainPort, false, false},
    {TDeviceKind::Repeater, "repeater", "ретранслятор", kMainPort, false, false},
    {TDeviceKind::Scoreboard, "scoreboard", "табло", kSecondDevicePort, true, true},
}};

constexpr bool InEnumOrder() {
  for (std::size_t index = 0; index < kKinds.size(); ++index) {
    if (static_cast<std::size_t>(kKinds[index].Kind) != index) {
      return false;
    }
  }
  return true;
}
static_assert(InEnumOrder());

}  // namespace

const TDeviceKindFacts& FactsOf(TDeviceKind kind) {
  return kKinds.at(static_cast<std::size_t>(kind));
}

std::optional<TDeviceKind> KindAtOwnPort(std::uint16_t port) {
  if (port == kMainPort) {
    return std::nullopt;
  }
  for (const TDeviceKindFacts& facts : kKinds) {
    if (facts.Port == port) {
      return facts.Kind;
    }
  }
  return std::nullopt;
}

std::span<const TDeviceKindFacts> AllKinds() {
  return kKinds;
}

TDeviceKind DeviceKindOf(std::uint16_t stateWord, std::uint16_t port) {
  switch (ClassifyStateWord(stateWord)) {
    case TStateClass::Console:
      return TDeviceKind::Console;
    case TStateClass::Repeater:
      return TDeviceKind::Repeater;
    case TStateClass::UpdateMode:
    case TStateClass::WorkingMode:
      break;
  }
  return KindAtOwnPort(port).value_or(TDeviceKind::Decoder);
}

std::string_view DeviceKindName(TDeviceKind kind) {
  return FactsOf(kind).Name;
}

std::optional<TDeviceKind> DeviceKindNamed(std::string_view name) {
  for (const TDeviceKindFacts& facts : kKinds) {
    if (facts.Name == name) {
      return facts.Kind;
    }
  }
  return std::nullopt;
}

std::uint16_t DevicePort(TDeviceKind kind) {
  return FactsOf(kind).Port;
}

}  // namespace zarvik
