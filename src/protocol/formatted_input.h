// Readers for the few patterns of formatted input the protocol uses, written
// out so that no locale and no overflow can change what they read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarvik::detail {

// White space as the C locale's isspace has it.
bool IsCSpace(char character);
bool IsDecimalDigit(char character);

// One "%d": white space skipped, an optional sign, at least one decimal digit.
// On success `text` is advanced past the number. A value outside the 32-bit
// signed range counts as no number, where the C library's behaviour is undefined.
std::optional<std::int32_t> ReadDecimalInt(std::string_view& text);

// A literal character of the pattern: matches exactly, skips nothing.
bool ReadLiteral(std::string_view& text, char expected);

// The text as a C function would see it: up to the first NUL.
std::string_view UpToNul(std::string_view text);

}  // namespace zarvik::detail
