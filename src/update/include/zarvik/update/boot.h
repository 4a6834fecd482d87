// What asks a device to enter its firmware update mode.
#pragma once

#include <optional>
#include <string>

#include "vcl/system.h"
#include "zarvik/protocol/boot_settings.h"
#include "zarvik/protocol/wire.h"

namespace zarvik::update {

// CMD_ENTER_BOOT with the guard words.
CommandFrame EnterBootFrame(const TBootSettings& boot = DefaultBootSettings());
// "KIVOTS:BOOT:" and the console token, its NUL included.
std::string ConsoleBootText(const TBootSettings& boot = DefaultBootSettings());
// The scoreboard boot text for the name typed by the operator, its NUL
// included; nothing when the name has a character outside Windows-1251 or
// takes more than 40 bytes there.
std::optional<std::string> ScoreboardBootText(const vcl::String& name,
                                              const TBootSettings& boot = DefaultBootSettings());

}  // namespace zarvik::update
