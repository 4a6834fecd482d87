#include "output.h"

#include <cstdio>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "zarvik/text/utf8.h"
#include "zarvik/update/next_step.h"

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
  fmt::print(stderr, "{}\n", line);
  std::fflush(stderr);
}

std::string UpdateModeHint(std::string_view target) {
  return "the device is left in update mode; restart it with: " +
         update::ProgramWord(update::HostShell()) + " reset --target " + std::string(target);
}

// A control byte, U+0080-U+009F (a terminal may act on them as on ESC) and a
// byte that starts no UTF-8 character are written \xNN, one byte at a time.
std::string ShownName(std::string_view name) {
  std::string shown;
  while (!name.empty()) {
    std::string_view rest = name;
    const std::optional<char32_t> character = text::ReadUtf8(rest);
    const bool control = !character || *character < 0x20 || *character == 0x7F ||
                         (*character >= 0x80 && *character < 0xA0);
    if (control) {
      shown += fmt::format("\\x{:02X}", static_cast<unsigned char>(name.front()));
      name.remove_prefix(1);
    } else {
      shown += name.substr(0, name.size() - rest.size());
      name = rest;
    }
  }
  return shown;
}

std::string ShownPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return ShownName(std::string(text.begin(), text.end()));
}

// The escapes of control bytes in upper case (\u001B), as the tool has always
// written them.
std::string JsonText(const TJson& json) {
  std::string text = json.dump(-1, ' ', false, TJson::error_handler_t::replace);
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    if (text[at] != '\\') {
      continue;
    }
    if (text[++at] == 'u') {
      for (std::size_t digit = at + 1; digit < std::min(at + 5, text.size()); ++digit) {
        text[digit] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[digit])));
      }
    }
  }
  return text;
}

}  // namespace zarvik::cli
