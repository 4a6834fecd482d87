// The devices' single-byte code page, Windows-1251, to and from UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvik {

// UTF-8 text to Windows-1251; nothing when a character has no place in that
// code page.
std::optional<std::string> EncodeWindows1251(std::string_view utf8);
// Windows-1251 text in UTF-8; U+FFFD stands for 0x98, which has no character.
std::string DecodeWindows1251(std::string_view windows1251);
// The character of one Windows-1251 byte; nothing for 0x98, which has none.
std::optional<char32_t> Windows1251Character(std::uint8_t byte);

}  // namespace zarvik
