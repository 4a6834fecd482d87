// What a device needs to hear before it enters its update mode: the guard
// words of CMD_ENTER_BOOT and the tokens of the two boot texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarvik {

struct TBootSettings {
  std::uint32_t GuardWord1 = 0;
  std::uint32_t GuardWord2 = 0;
  std::string ConsoleToken;
  std::string ScoreboardToken;
};

// The values the project was built with.
TBootSettings DefaultBootSettings();

// Two lower-case letters and four digits, as the devices expect.
constexpr bool IsBootToken(std::string_view token) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return token.size() == 6 && lower(token[0]) && lower(token[1]) && digit(token[2]) &&
         digit(token[3]) && digit(token[4]) && digit(token[5]);
}

}  // namespace zarvik
