#include "device_state.h"

#include "zarvik/protocol/state.h"

namespace zarvik::cli {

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

int UpdateModeNumberOf(std::uint16_t stateWord) {
  if (ClassifyStateWord(stateWord) != TStateClass::UpdateMode) {
    return -1;
  }
  return static_cast<int>(UpdateModeNumber(stateWord));
}

TJson UpdateModeJson(std::uint16_t stateWord) {
  const int number = UpdateModeNumberOf(stateWord);
  return number < 0 ? TJson() : TJson(number);
}

std::string DescribeState(std::uint16_t stateWord) {
  const int number = UpdateModeNumberOf(stateWord);
  std::string text(DeviceState(stateWord));
  if (number >= 0) {
    text += " " + std::to_string(number);
  }
  return text;
}

}  // namespace zarvik::cli
