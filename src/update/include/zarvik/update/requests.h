// The requests an operator sends one device from the window, and the service
// requests of the command-line tool, each to the link's target as set last.
// The update engine sends its own through its port.
#pragma once

#include <string>

#include "zarvik/protocol/wire.h"

namespace zarvik {
class TDataExchangeThread;
}

namespace zarvik::update {

// CMD_ENTER_BOOT followed by the console boot text.
void SendDecoderBootRequest(TDataExchangeThread& link, const CommandFrame& enterBoot,
                            const std::string& consoleText);
// A scoreboard boot text, also broadcast at the port of every kind that boots
// as a scoreboard, so that one answering elsewhere hears it.
void SendScoreboardBootRequest(TDataExchangeThread& link, const std::string& scoreboardText);
// CMD_RESET. False when the socket refused it.
bool SendResetRequest(TDataExchangeThread& link);
// The start of a GPS calibration. False when the socket refused it.
bool SendGpsCalibRequest(TDataExchangeThread& link);

}  // namespace zarvik::update
