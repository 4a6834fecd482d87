// The firmware image's word CRC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvik {

inline constexpr std::size_t kMaxImageSize = 1048576;

// CRC over the whole little-endian 32-bit words that `length` covers, continued
// from `start`: polynomial 0x04C11DB7, MSB first, no reflection, no final XOR.
std::uint32_t Crc32Words(std::uint32_t start, std::size_t length, const void* words);

}  // namespace zarvik
