#include "device_state.h"

#include <optional>

#include "zarvik/protocol/state.h"

namespace zarvik::cli {
namespace {

std::optional<int> UpdateModeNumberOf(std::uint16_t stateWord) {
  if (ClassifyStateWord(stateWord) != TStateClass::UpdateMode) {
    return std::nullopt;
  }
  return static_cast<int>(UpdateModeNumber(stateWord));
}

}  // namespace

std::string_view DeviceState(std::uint16_t stateWord) {
  switch (ClassifyStateWord(stateWord)) {
    case TStateClass::Console:
      return "console";
    case TStateClass::UpdateMode:
      return "update mode";
    case TStateClass::Repeater:
      return "repeater";
    case TStateClass::WorkingMode:
      break;
  }
  return "working";
}

TJson UpdateModeJson(std::uint16_t stateWord) {
  const std::optional<int> number = UpdateModeNumberOf(stateWord);
  return number ? TJson(*number) : TJson();
}

std::string DescribeState(std::uint16_t stateWord) {
  const std::optional<int> number = UpdateModeNumberOf(stateWord);
  return std::string(DeviceState(stateWord)) + (number ? " " + std::to_string(*number) : "");
}

}  // namespace zarvik::cli
