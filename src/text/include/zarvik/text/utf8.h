// UTF-8 read and written one character at a time: the tree's one decoder, for
// the protocol's text conversions and the class library's strings alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvik::text {

// Stands for what has no character of its own.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The character at the front of a non-empty `text`, which is advanced past it; nothing,
// and `text` untouched, for a malformed, overlong or surrogate sequence.
std::optional<char32_t> ReadUtf8(std::string_view& text);
void AppendUtf8(std::string& text, char32_t character);

}  // namespace zarvik::text
