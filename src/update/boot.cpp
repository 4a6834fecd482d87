#include "zarvik/update/boot.h"

#include "zarvik/protocol/texts.h"
#include "zarvik/protocol/windows1251.h"

namespace zarvik::update {

CommandFrame EnterBootFrame(const TBootSettings& boot) {
  return MakeEnterBootFrame(boot.GuardWord1, boot.GuardWord2);
}

std::string ConsoleBootText(const TBootSettings& boot) {
  return ConsoleBootDatagram(boot.ConsoleToken);
}

std::optional<std::string> ScoreboardBootText(const vcl::String& name, const TBootSettings& boot) {
  // Encoded before the length check, so the limit applies to Windows-1251 bytes, one per
  // character; a name that cannot be encoded is refused.
  const std::optional<std::string> encoded = EncodeWindows1251(vcl::ToUtf8(name));
  if (!encoded) {
    return std::nullopt;
  }
  return ScoreboardBootDatagram(*encoded, boot.ScoreboardToken);
}

}  // namespace zarvik::update
