#include "devices.h"

#include "zarvik/protocol/texts.h"

#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/state.h"

namespace zarvik::cli {

std::string_view DeviceKind(const TSighting& sighting) {
  return DeviceKindName(DeviceKindOf(sighting.StateWord, sighting.SecondDevice));
}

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
  // Zero is a valid number and gives "update mode 0"; only the -1 of the other states leaves the
  // text without one.
  if (number >= 0) {
    text += " " + std::to_string(number);
  }
  return text;
}

std::optional<std::string> ScoreboardName(std::string_view text) {
  constexpr std::string_view kUnnamedAnswer = "OK";
  if (!text.starts_with(kScoreboardPrefix)) {
    return std::nullopt;
  }
  const std::string_view name = text.substr(kScoreboardPrefix.size());
  if (name.empty() || name == kUnnamedAnswer) {
    return std::nullopt;
  }
  return std::string(name);
}

}  // namespace zarvik::cli
