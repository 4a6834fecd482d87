// What a StateWord says about the device that reported it.
#pragma once

#include <cstdint>

namespace zarvik {

enum class TStateClass { Console, UpdateMode, Repeater, WorkingMode };

// Tested in this order: exactly 0xAB54 (console, although bit 15 is set), bit 15
// (update mode, number in bits 0-7), bit 14 (repeater), otherwise working mode.
TStateClass ClassifyStateWord(std::uint16_t stateWord);
inline bool IsUpdateMode(std::uint16_t stateWord) {
  return ClassifyStateWord(stateWord) == TStateClass::UpdateMode;
}
// The update-mode number: bits 0-7.
inline unsigned UpdateModeNumber(std::uint16_t stateWord) {
  return stateWord & 0xFFu;
}

}  // namespace zarvik
