/*
 * Takes numbers and literals off the front of a string_view. A reader advances the caller's view
 * only on success, so after a failure the same text can be tried another way.
 */
#include "formatted_input.h"

namespace zarvik::detail {

bool IsCSpace(char character) {
  return character == ' ' || character == '\t' || character == '\n' || character == '\v' ||
         character == '\f' || character == '\r';
}

bool IsDecimalDigit(char character) {
  return character >= '0' && character <= '9';
}

std::optional<std::int32_t> ReadDecimalInt(std::string_view& text) {
  std::string_view rest = text;
  while (!rest.empty() && IsCSpace(rest.front())) {
    rest.remove_prefix(1);
  }
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty() || !IsDecimalDigit(rest.front())) {
    return std::nullopt;
  }
  // The magnitude is bounded by 2^31 so that it never overflows here.
  const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  std::uint32_t magnitude = 0;
  while (!rest.empty() && IsDecimalDigit(rest.front())) {
    const auto digit = static_cast<std::uint32_t>(rest.front() - '0');
    // Testing before multiplying keeps the product from wrapping. After 214748364 a digit 8 is
    // refused without a minus sign, since (2147483647 - 8) / 10 is 214748363, and accepted with
    // one.
    if (magnitude > (limit - digit) / 10) {
      return std::nullopt;
    }
    magnitude = magnitude * 10 + digit;
    rest.remove_prefix(1);
  }
  text = rest;
  if (negative) {
    // Negating as unsigned lets 0x80000000 become -2147483648 without signed overflow.
    return static_cast<std::int32_t>(0u - magnitude);
  }
  return static_cast<std::int32_t>(magnitude);
}

bool ReadLiteral(std::string_view& text, char expected) {
  if (text.empty() || text.front() != expected) {
    return false;
  }
  text.remove_prefix(1);
  return true;
}

std::string_view UpToNul(std::string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

}  // namespace zarvik::detail
