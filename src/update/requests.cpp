// Kept apart from the boot texts so that code using only the texts does not
// pull in the device link.
#include "zarvik/update/requests.h"

#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"

namespace zarvik::update {

void SendDecoderBootRequest(TDataExchangeThread& link, const CommandFrame& enterBoot,
                            const std::string& consoleText) {
  link.SendCommand(enterBoot);
  link.SendData(TextBytes(consoleText));
}

void SendScoreboardBootRequest(TDataExchangeThread& link, const std::string& scoreboardText) {
  link.SendData(TextBytes(scoreboardText));
  for (const TDeviceKindFacts& kind : AllKinds()) {
    if (kind.BootsAsScoreboard) {
      link.Broadcast(TextBytes(scoreboardText), kind.Port);
    }
  }
}

bool SendResetRequest(TDataExchangeThread& link) {
  return link.SendCommand(MakeCommandFrame(CMD_RESET));
}

bool SendGpsCalibRequest(TDataExchangeThread& link) {
  const std::string request = GpsCalibStartDatagram();
  return link.SendData(TextBytes(request));
}

}  // namespace zarvik::update
