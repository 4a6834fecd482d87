#include "zarvik/update/boot.h"

#include "zarvik/protocol/texts.h"
#include "zarvik/settings.h"

namespace zarvik::update {

CommandFrame EnterBootFrame() {
  return EnterBootFrame(settings::kGuardWord1, settings::kGuardWord2);
}

std::string ConsoleBootText() {
  return ConsoleBootText(settings::kConsoleBootToken);
}

std::optional<std::string> ScoreboardBootText(const vcl::String& name) {
  return ScoreboardBootText(name, settings::kScoreboardBootToken);
}

CommandFrame EnterBootFrame(std::uint32_t guardWord1, std::uint32_t guardWord2) {
  return MakeEnterBootFrame(guardWord1, guardWord2);
}

std::string ConsoleBootText(std::string_view token) {
  return ConsoleBootDatagram(token);
}

std::optional<std::string> ScoreboardBootText(const vcl::String& name, std::string_view token) {
  const std::optional<std::string> encoded = EncodeWindows1251(vcl::ToUtf8(name));
  if (!encoded) {
    return std::nullopt;
  }
  return ScoreboardBootDatagram(*encoded, token);
}

}  // namespace zarvik::update
