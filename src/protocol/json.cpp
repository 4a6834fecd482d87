#include "zarvik/protocol/json.h"

#include <cstdint>

#include "zarvik/text/utf8.h"

namespace zarvik {

std::string JsonString(std::string_view text) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  while (!text.empty()) {
    const auto byte = static_cast<std::uint8_t>(text.front());
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += text.front();
      text.remove_prefix(1);
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\u00";
      quoted += kHexDigits[byte >> 4];
      quoted += kHexDigits[byte & 0xF];
      text.remove_prefix(1);
    } else {
      const std::string_view rest = text;
      if (text::ReadUtf8(text)) {
        quoted += rest.substr(0, rest.size() - text.size());
      } else {
        text::AppendUtf8(quoted, text::kReplacementCharacter);
        text.remove_prefix(1);
      }
    }
  }
  return quoted + '"';
}

}  // namespace zarvik
