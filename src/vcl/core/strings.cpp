/*
 * Converts between UTF-8 and the UTF-16 String, with a few small helpers for numbers and paths.
 * Both directions go through single code points and never fail: malformed bytes and unpaired
 * surrogates become U+FFFD. Text repaired this way does not convert back to its original form.
 */
#include <string>

#include "vcl/system.h"

namespace vcl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes one code point at `position` and moves past it; a malformed or
// overlong sequence gives U+FFFD for its first byte only.
char32_t DecodeUtf8(std::string_view text, std::size_t& position) {
  const auto lead = static_cast<unsigned char>(text[position++]);
  if (lead < 0x80) {
    return lead;
  }
  int length;
  char32_t value;
  char32_t smallest;
  if ((lead & 0xE0) == 0xC0) {
    length = 1, value = lead & 0x1Fu, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2, value = lead & 0x0Fu, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3, value = lead & 0x07u, smallest = 0x10000;
  } else {
    return kReplacement;
  }
  // A sequence cut off by the end of the text; checking here keeps the loop below inside the view.
  if (position + static_cast<std::size_t>(length) > text.size()) {
    return kReplacement;
  }
  for (int index = 0; index < length; ++index) {
    const auto next = static_cast<unsigned char>(text[position + static_cast<std::size_t>(index)]);
    if (!IsContinuation(next)) {
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82 and ends as
    // 0x20AC.
    value = (value << 6) | (next & 0x3Fu);
  }
  // Rejects overlong forms, values past the Unicode range and encoded surrogates. C0 80 decodes to
  // 0, below 0x80, so it gives U+FFFD, and the stray 80 then gives a second one.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return kReplacement;
  }
  position += static_cast<std::size_t>(length);
  return value;
}

// Expects a valid code point; the callers never pass a surrogate. 0xE9 takes the two-byte branch
// and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t value) {
  auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (value < 0x80) {
    out += byte(value);
  } else if (value < 0x800) {
    out += byte(0xC0 | (value >> 6));
    out += byte(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += byte(0xE0 | (value >> 12));
    out += byte(0x80 | ((value >> 6) & 0x3F));
    out += byte(0x80 | (value & 0x3F));
  } else {
    out += byte(0xF0 | (value >> 18));
    out += byte(0x80 | ((value >> 12) & 0x3F));
    out += byte(0x80 | ((value >> 6) & 0x3F));
    out += byte(0x80 | (value & 0x3F));
  }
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
  // Enough for the whole result, as no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  std::size_t position = 0;
  while (position < utf8.size()) {
    const char32_t value = DecodeUtf8(utf8, position);
    if (value >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction; its upper bits 0x3D give D83D and its low ten
      // bits 0x200 give DE00.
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
      // Steps over the second half of the pair, so the loop does not meet it again as an unpaired
      // surrogate.
      const char16_t low = text[++index];
      AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

String IntToStr(long long value) {
  return FromUtf8(std::to_string(value));
}

String ExtractFileName(const String& path) {
  // Accepts both separators on every platform. A path without one is returned whole, and a path
  // ending in one gives an empty name.
  const std::size_t separator = path.find_last_of(u"/\\");
  return separator == String::npos ? path : path.substr(separator + 1);
}

}  // namespace vcl
