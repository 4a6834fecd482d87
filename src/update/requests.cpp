// Kept apart from the boot texts so that code using only the texts does not
// pull in the device link.
#include "zarvik/update/requests.h"

#include "zarvik/link/data_exchange_thread.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"

namespace zarvik::update {

void SendDecoderBootRequest(TDataExchangeThread& link, const CommandFrame& enterBoot,
                            const std::string& consoleText) {
  link.SendCommand(enterBoot);
  link.SendData(consoleText.data(), static_cast<std::int32_t>(consoleText.size()));
}

void SendScoreboardBootRequest(TDataExchangeThread& link, const std::string& scoreboardText) {
  const auto length = static_cast<std::int32_t>(scoreboardText.size());
  link.SendData(scoreboardText.data(), length);
  link.Broadcast(scoreboardText.data(), length, kSecondDevicePort);
}

bool SendResetRequest(TDataExchangeThread& link) {
  return link.SendCommand(MakeCommandFrame(CMD_RESET));
}

bool SendGpsCalibRequest(TDataExchangeThread& link) {
  const std::string request = GpsCalibStartDatagram();
  return link.SendData(request.data(), static_cast<std::int32_t>(request.size()));
}

}  // namespace zarvik::update
