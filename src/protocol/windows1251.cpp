#include "zarvik/protocol/windows1251.h"

#include <array>

#include "zarvik/text/utf8.h"

namespace zarvik {
namespace {

// The characters of bytes 0x80-0xFF of Windows-1251; 0x98 has none.
constexpr char16_t kNone = 0xFFFF;
// Indexed by byte minus 0x80, so the order of the entries is the encoding itself; the search in
// Windows1251Byte relies on it too.
constexpr std::array<char16_t, 64> kUpperHalfBelowCyrillic{
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    kNone,  0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};
constexpr char32_t kCyrillicCapitalA = 0x0410;
constexpr char32_t kCyrillicSmallYa = 0x044F;
constexpr std::uint8_t kCyrillicCapitalAByte = 0xC0;

std::optional<std::uint8_t> Windows1251Byte(char32_t codePoint) {
  if (codePoint < 0x80) {
    return static_cast<std::uint8_t>(codePoint);
  }
  if (codePoint >= kCyrillicCapitalA && codePoint <= kCyrillicSmallYa) {
    // U+0416 lies 6 above U+0410 and so becomes byte 0xC6.
    return static_cast<std::uint8_t>(kCyrillicCapitalAByte + (codePoint - kCyrillicCapitalA));
  }
  for (std::size_t index = 0; index < kUpperHalfBelowCyrillic.size(); ++index) {
    // Without the kNone test, U+FFFF in the input would match the empty entry and be encoded as
    // 0x98. The euro sign, U+20AC, is found at index 8 and gives 0x88.
    if (kUpperHalfBelowCyrillic[index] != kNone && kUpperHalfBelowCyrillic[index] == codePoint) {
      return static_cast<std::uint8_t>(0x80 + index);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<char32_t> Windows1251Character(std::uint8_t byte) {
  if (byte < 0x80) {
    return byte;
  }
  if (byte >= kCyrillicCapitalAByte) {
    return kCyrillicCapitalA + (byte - kCyrillicCapitalAByte);
  }
  const char16_t character = kUpperHalfBelowCyrillic[byte - 0x80];
  if (character == kNone) {
    return std::nullopt;
  }
  return character;
}

std::optional<std::string> EncodeWindows1251(std::string_view utf8) {
  std::string encoded;
  while (!utf8.empty()) {
    const std::optional<char32_t> codePoint = text::ReadUtf8(utf8);
    if (!codePoint) {
      return std::nullopt;
    }
    const std::optional<std::uint8_t> byte = Windows1251Byte(*codePoint);
    if (!byte) {
      return std::nullopt;
    }
    encoded.push_back(static_cast<char>(*byte));
  }
  return encoded;
}

std::string DecodeWindows1251(std::string_view windows1251) {
  std::string utf8;
  for (const char byte : windows1251) {
    text::AppendUtf8(utf8, Windows1251Character(static_cast<std::uint8_t>(byte))
                               .value_or(text::kReplacementCharacter));
  }
  return utf8;
}

}  // namespace zarvik
