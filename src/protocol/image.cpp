/*
 * Runs the word CRC over an image to check or to seal it. Sealing works because XORing a CRC with
 * itself clears the register.
 */
#include "zarvik/protocol/image.h"

#include "zarvik/protocol/wire.h"

namespace zarvik {

std::uint32_t Crc32Words(std::uint32_t start, std::size_t length, const void* words) {
  const auto* bytes = static_cast<const std::uint8_t*>(words);
  std::uint32_t crc = start;
  for (std::size_t word = 0; word < length / 4; ++word) {
    crc ^= ReadLe32(bytes + 4 * word);
    for (int nibble = 0; nibble < 8; ++nibble) {
      // The top four bits pick the entry worth four single-bit steps.
      crc = (crc << 4) ^ kCrc32NibbleTable[crc >> 28];
    }
  }
  return crc;
}

bool IsSealedImage(std::span<const std::uint8_t> image) {
  return Crc32Words(kCrc32Start, image.size(), image.data()) == 0;
}

std::uint32_t SealImage(std::span<std::uint8_t> image) {
  // For 10 bytes this is 4: the CRC covers bytes 0-3 and lands in 4-7.
  const std::size_t crcAt = image.size() / 4 * 4 - 4;
  const std::uint32_t crc = Crc32Words(kCrc32Start, crcAt, image.data());
  WriteLe32(&image[crcAt], crc);
  return crc;
}

}  // namespace zarvik
