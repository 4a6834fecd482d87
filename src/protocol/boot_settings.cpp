/*
 * Checks at compile time that both configured boot tokens have the form IsBootToken accepts, then
 * hands them out together with the guard words as a new TBootSettings.
 */
#include "zarvik/protocol/boot_settings.h"

#include "zarvik/settings.h"

namespace zarvik {

static_assert(IsBootToken(settings::kConsoleBootToken),
              "ZARVIK_CONSOLE_BOOT_TOKEN must be two lower-case letters and four digits");
static_assert(IsBootToken(settings::kScoreboardBootToken),
              "ZARVIK_SCOREBOARD_BOOT_TOKEN must be two lower-case letters and four digits");

TBootSettings DefaultBootSettings() {
  return TBootSettings{settings::kGuardWord1, settings::kGuardWord2, settings::kConsoleBootToken,
                       settings::kScoreboardBootToken};
}

}  // namespace zarvik
