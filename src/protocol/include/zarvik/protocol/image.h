// The firmware image's word CRC, and the seal that makes an image pass it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zarvik {

inline constexpr std::size_t kMaxImageSize = 1048576;
inline constexpr std::uint32_t kCrc32Polynomial = 0x04C11DB7u;
inline constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;

// Entry i: the CRC register after four MSB-first steps of the polynomial,
// starting with i in its top four bits.
constexpr std::array<std::uint32_t, 16> MakeCrc32NibbleTable() {
  std::array<std::uint32_t, 16> table{};
  for (std::uint32_t nibble = 0; nibble < 16; ++nibble) {
    std::uint32_t crc = nibble << 28;
    for (int step = 0; step < 4; ++step) {
      crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ kCrc32Polynomial : crc << 1;
    }
    table[nibble] = crc;
  }
  return table;
}

inline constexpr std::array<std::uint32_t, 16> kCrc32NibbleTable = MakeCrc32NibbleTable();

// CRC over the whole little-endian 32-bit words that `length` covers, continued
// from `start`: polynomial 0x04C11DB7, MSB first, no reflection, no final XOR.
// A valid image ends with its own CRC word, so the CRC over all of it is 0.
std::uint32_t Crc32Words(std::uint32_t start, std::size_t length, const void* words);

// The check that the window, the tool and the devices make: the CRC over the
// image's whole words, its CRC word last among them, comes out zero. Bytes
// behind the last whole word are not covered.
bool IsSealedImage(std::span<const std::uint8_t> image);

// Writes into the last whole word of `image` the CRC of the words before it,
// so that IsSealedImage holds, and answers that word. `image` holds at least
// one whole word.
std::uint32_t SealImage(std::span<std::uint8_t> image);

}  // namespace zarvik
