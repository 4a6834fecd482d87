#include "commands.h"
#include "zarvik/settings.h"

namespace zarvik::cli {

TBootSettings DefaultBootSettings() {
  return TBootSettings{settings::kGuardWord1, settings::kGuardWord2, settings::kConsoleBootToken,
                       settings::kScoreboardBootToken};
}

bool IsBootToken(const std::string& token) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return token.size() == 6 && lower(token[0]) && lower(token[1]) && digit(token[2]) &&
         digit(token[3]) && digit(token[4]) && digit(token[5]);
}

}  // namespace zarvik::cli
