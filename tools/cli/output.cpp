#include "output.h"

#include <cstdio>

#include "zarvik/protocol/texts.h"

namespace zarvik::cli {
namespace {

// Stands for the one Windows-1251 byte without a character.
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& text, char32_t character) {
  if (character < 0x80) {
    text += static_cast<char>(character);
  } else if (character < 0x800) {
    text += static_cast<char>(0xC0 | character >> 6);
    text += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | character >> 12);
    text += static_cast<char>(0x80 | (character >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (character & 0x3F));
  }
}

void AppendEscapedByte(std::string& text, const char* format, unsigned char byte) {
  char code[8];
  std::snprintf(code, sizeof code, format, byte);
  text += code;
}

}  // namespace

void PrintResult(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintProgress(const TOutputOptions& output, std::string_view line) {
  if (output.Quiet) {
    return;
  }
  const std::string text = std::string(line) + "\n";
  std::fputs(text.c_str(), stderr);
}

std::string UpdateModeHint(std::string_view target) {
  return "the device is left in update mode; restart it with: zarvik-fw reset --target " +
         std::string(target);
}

std::string DeviceText(std::string_view windows1251) {
  std::string text;
  for (const char c : windows1251) {
    AppendUtf8(text, Windows1251Character(static_cast<unsigned char>(c)).value_or(kReplacement));
  }
  return text;
}

std::string TerminalText(std::string_view deviceText) {
  std::string text;
  for (const char c : deviceText) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      AppendEscapedByte(text, "\\x%02X", byte);
    } else {
      AppendUtf8(text, Windows1251Character(byte).value_or(kReplacement));
    }
  }
  return text;
}

std::string JsonString(std::string_view text) {
  std::string escaped = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscapedByte(escaped, "\\u%04X", byte);
    } else {
      escaped += c;
    }
  }
  return escaped + "\"";
}

void TJsonObject::Name(std::string_view name) {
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

TJsonObject& TJsonObject::AddRaw(std::string_view name, std::string_view json) {
  Name(name);
  FText += json;
  return *this;
}

}  // namespace zarvik::cli
