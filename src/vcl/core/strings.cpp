/*
 * Converts between UTF-8 and the UTF-16 String, with two small helpers for numbers and paths. Bad
 * input does not stop a conversion: it becomes U+FFFD, so such text does not survive a round trip
 * unchanged.
 */
#include <optional>
#include <string>

#include "vcl/system.h"
#include "zarvik/text/utf8.h"

namespace vcl {
namespace {

// Decodes one code point at `position` and moves past it; a malformed or
// overlong sequence gives U+FFFD for its first byte only.
char32_t DecodeUtf8(std::string_view text, std::size_t& position) {
  std::string_view rest = text.substr(position);
  const std::optional<char32_t> value = zarvik::text::ReadUtf8(rest);
  // ReadUtf8 takes what it read off the front of `rest`, so the sizes give the new position: 5
  // bytes in all with 2 left means position 3. A failure moves on by one byte, which keeps the
  // caller's loop going forward.
  position = value ? text.size() - rest.size() : position + 1;
  return value.value_or(zarvik::text::kReplacementCharacter);
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

String FromUtf8(std::string_view utf8) {
  String out;
  out.reserve(utf8.size());
  std::size_t position = 0;
  while (position < utf8.size()) {
    const char32_t value = DecodeUtf8(utf8, position);
    if (value >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which gives
      // 0xD83D and 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(value);
    }
  }
  return out;
}

std::string ToUtf8(const String& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    if (IsHighSurrogate(unit) && index + 1 < text.size() && IsLowSurrogate(text[index + 1])) {
      const char16_t low = text[++index];
      zarvik::text::AppendUtf8(
          out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      // A surrogate without its partner has no valid UTF-8 form.
      zarvik::text::AppendUtf8(out, zarvik::text::kReplacementCharacter);
    } else {
      zarvik::text::AppendUtf8(out, unit);
    }
  }
  return out;
}

String IntToStr(long long value) {
  return FromUtf8(std::to_string(value));
}

String ExtractFileName(const String& path) {
  // Both kinds of slash count, and a path that ends in one gives an empty name.
  const std::size_t separator = path.find_last_of(u"/\\");
  return separator == String::npos ? path : path.substr(separator + 1);
}

}  // namespace vcl
