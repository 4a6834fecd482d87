/*
 * Writes result and progress lines, makes names from outside fit to show, and builds JSON objects.
 * ShownName walks a name character by character with Utf8Length, which decides what passes
 * unchanged and what is escaped. TJsonObject keeps its text open, without the closing brace, so
 * fields can be added until Text is called.
 */
#include "output.h"

#include <cstdio>

#include "zarvik/protocol/json.h"

namespace zarvik::cli {

void PrintResult(std::string_view line) {
  // fwrite takes the length, as a string_view need not end in a zero byte.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintProgress(const TOutputOptions& output, std::string_view line) {
  if (output.Quiet) {
    return;
  }
  // Joined first, so that the line and its end go out in one call.
  const std::string text = std::string(line) + "\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

std::string UpdateModeHint(std::string_view target) {
  return "the device is left in update mode; restart it with: zarvik-fw reset --target " +
         std::string(target);
}

namespace {

// The length of the UTF-8 character at the start of `text`, or 0 when none
// stands there (a stray byte, an overlong form, a surrogate).
std::size_t Utf8Length(std::string_view text) {
  // `text` must not be empty; ShownName's loop sees to that.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // `least` is the smallest value that needs this length; a smaller one is an overlong form.
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t index = 1; index < length; ++index) {
    const auto next = static_cast<unsigned char>(text[index]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    value = value << 6 | (next & 0x3Fu);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // C0 80 gives 0, below 0x80, and is refused as overlong; ED A0 80 gives 0xD800, a surrogate; F4
  // 90 80 80 gives 0x110000, past the last code point.
  return value < least || value > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

std::string ShownName(std::string_view name) {
  std::string shown;
  while (!name.empty()) {
    const std::size_t length = Utf8Length(name);
    const auto byte = static_cast<unsigned char>(name[0]);
    // U+0080-U+009F: a terminal may act on them as on ESC.
    const bool c1Control =
        length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[1]) < 0xA0;
    if (length == 0 || byte < 0x20 || byte == 0x7F || c1Control) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      shown += code;
      // One byte only, even for a C1 control: of C2 85 this round writes \xC2, and the next finds
      // 85 a stray byte and writes \x85.
      name.remove_prefix(1);
    } else {
      shown += name.substr(0, length);
      name.remove_prefix(length);
    }
  }
  return shown;
}

std::string ShownPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return ShownName(std::string(text.begin(), text.end()));
}

void TJsonObject::Name(std::string_view name) {
  // The text starts as "{", so a length of 1 means no field yet and no comma.
  if (FText.size() > 1) {
    FText += ',';
  }
  FText += JsonString(name);
  FText += ':';
}

TJsonObject& TJsonObject::Add(std::string_view name, std::string_view text) {
  Name(name);
  FText += JsonString(text);
  return *this;
}

TJsonObject& TJsonObject::Add(std::string_view name, std::int64_t number) {
  Name(name);
  FText += std::to_string(number);
  return *this;
}

TJsonObject& TJsonObject::Add(std::string_view name, bool value) {
  Name(name);
  FText += value ? "true" : "false";
  return *this;
}

TJsonObject& TJsonObject::AddNull(std::string_view name) {
  Name(name);
  FText += "null";
  return *this;
}

// `json` goes in unquoted and unchecked, so it must be one complete value.
TJsonObject& TJsonObject::AddRaw(std::string_view name, std::string_view json) {
  Name(name);
  FText += json;
  return *this;
}

}  // namespace zarvik::cli
