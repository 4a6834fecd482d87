// The update-mode options, the same in zarvik-fw and zarvik-devsim: both start
// from the project's settings, and a run may give its own.
#pragma once

#include <CLI/CLI.hpp>

#include "zarvik/protocol/boot_settings.h"

namespace zarvik::cli {

// --guard1, --guard2, --console-token and --scoreboard-token; a token that is
// no boot token fails the parse.
void AddBootOptions(CLI::App& app, TBootSettings& boot);

}  // namespace zarvik::cli
