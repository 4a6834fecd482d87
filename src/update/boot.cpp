#include "zarvik/update/boot.h"

#include "zarvik/protocol/texts.h"
#include "zarvik/settings.h"

namespace zarvik::update {

CommandFrame EnterBootFrame() {
  return MakeEnterBootFrame(settings::kGuardWord1, settings::kGuardWord2);
}

std::string ConsoleBootText() {
  return ConsoleBootDatagram(settings::kConsoleBootToken);
}

std::optional<std::string> ScoreboardBootText(const vcl::String& name) {
  const std::optional<std::string> encoded = EncodeWindows1251(vcl::ToUtf8(name));
  if (!encoded) {
    return std::nullopt;
  }
  return ScoreboardBootDatagram(*encoded, settings::kScoreboardBootToken);
}

}  // namespace zarvik::update
