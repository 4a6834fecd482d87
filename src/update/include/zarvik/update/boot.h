// What asks a device to enter its firmware update mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vcl/system.h"
#include "zarvik/protocol/wire.h"

namespace zarvik {
class TDataExchangeThread;
}

namespace zarvik::update {

// CMD_ENTER_BOOT with the configured guard words.
CommandFrame EnterBootFrame();
// "KIVOTS:BOOT:" and the console token, its NUL included.
std::string ConsoleBootText();
// The scoreboard boot text for the name typed by the operator, its NUL
// included; nothing when the name has a character outside Windows-1251 or
// takes more than 40 bytes there.
std::optional<std::string> ScoreboardBootText(const vcl::String& name);

// The same with the guard words and tokens given by the caller: the
// command-line tool lets each run override the settings.
CommandFrame EnterBootFrame(std::uint32_t guardWord1, std::uint32_t guardWord2);
std::string ConsoleBootText(std::string_view token);
std::optional<std::string> ScoreboardBootText(const vcl::String& name, std::string_view token);

// The requests themselves, to the link's target as set last: CMD_ENTER_BOOT
// followed by the console boot text; or a scoreboard boot text, which is
// also broadcast at port 2309 so that a scoreboard answering elsewhere hears it.
void SendDecoderBootRequest(TDataExchangeThread& link, const CommandFrame& enterBoot,
                            const std::string& consoleText);
void SendScoreboardBootRequest(TDataExchangeThread& link, const std::string& scoreboardText);

}  // namespace zarvik::update
