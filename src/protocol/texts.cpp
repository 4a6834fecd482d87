#include "zarvik/protocol/texts.h"

#include "formatted_input.h"
#include "zarvik/protocol/windows1251.h"
#include "zarvik/text/utf8.h"

namespace zarvik {
namespace {

constexpr std::string_view kGpsCalibPrefix = "GPSCALIB:";
// An unnamed scoreboard's answer to the check.
constexpr std::string_view kUnnamedScoreboardAnswer = "OK";

std::string WithNul(std::string text) {
  text.push_back('\0');
  return text;
}

}  // namespace

std::string ConsoleBootDatagram(std::string_view token) {
  return WithNul(std::string(kConsoleBootPrefix) + std::string(token));
}

// The limit counts bytes of the name as passed in, so the name must already be in its final
// encoding.
std::optional<std::string> ScoreboardBootDatagram(std::string_view name, std::string_view token) {
  // A NUL would end the text the device reads, so such a name cannot be sent.
  if (name.size() > kMaxScoreboardNameBytes || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string text(kScoreboardBootPrefix);
  // An empty name leaves out its colon too, and the token then follows the prefix directly.
  if (!name.empty()) {
    text.append(name);
    text.push_back(':');
  }
  text.append(token);
  return WithNul(std::move(text));
}

std::string GpsCalibStartDatagram() {
  return WithNul(std::string(kGpsCalibStartText));
}

std::optional<GpsCalibNumbers> ParseGpsCalib(std::string_view text) {
  std::string_view rest = detail::UpToNul(text);
  if (!rest.starts_with(kGpsCalibPrefix)) {
    return std::nullopt;
  }
  rest.remove_prefix(kGpsCalibPrefix.size());
  // Each read moves `rest` forward, so the order of the calls is the order of the text. Whatever
  // follows the second number is ignored.
  const std::optional<std::int32_t> first = detail::ReadDecimalInt(rest);
  if (!first || !detail::ReadLiteral(rest, ',')) {
    return std::nullopt;
  }
  const std::optional<std::int32_t> second = detail::ReadDecimalInt(rest);
  if (!second) {
    return std::nullopt;
  }
  return GpsCalibNumbers{*first, *second};
}

// The prefixes hold no NUL, so a NUL in the datagram fails the comparison just
// as it ends the text for a C comparison.
bool IsRepeaterText(std::string_view datagram) {
  return datagram.starts_with(kRepeaterPrefix);
}

bool IsScoreboardText(std::string_view datagram) {
  return datagram.starts_with(kScoreboardPrefix);
}

std::optional<std::string> ScoreboardNameOf(std::string_view text) {
  if (!IsScoreboardText(text)) {
    return std::nullopt;
  }
  const std::string_view name = text.substr(kScoreboardPrefix.size());
  if (name.empty() || name == kUnnamedScoreboardAnswer || name.size() > kMaxScoreboardNameBytes ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(name);
}

std::string EscapeForTerminal(std::string_view windows1251) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char character : windows1251) {
    const auto byte = static_cast<std::uint8_t>(character);
    if (byte < 0x20 || byte == 0x7F || byte == '\\') {
      escaped += "\\x";
      escaped += kHexDigits[byte >> 4];
      escaped += kHexDigits[byte & 0xF];
    } else {
      text::AppendUtf8(escaped, Windows1251Character(byte).value_or(text::kReplacementCharacter));
    }
  }
  return escaped;
}

}  // namespace zarvik
