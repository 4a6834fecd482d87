/*
 * Sorts a state word by the first test that matches: the exact console word, then bit 15, then bit
 * 14.
 */
#include "zarvik/protocol/state.h"

#include "zarvik/protocol/wire.h"

namespace zarvik {

TStateClass ClassifyStateWord(std::uint16_t stateWord) {
  if (stateWord == kConsoleStateWord) {
    return TStateClass::Console;
  }
  if ((stateWord & 0x8000u) != 0) {
    return TStateClass::UpdateMode;
  }
  if ((stateWord & 0x4000u) != 0) {
    return TStateClass::Repeater;
  }
  return TStateClass::WorkingMode;
}

}  // namespace zarvik
