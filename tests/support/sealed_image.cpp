/*
 * Makes reproducible firmware images with a valid checksum word and writes test files.
 */
#include "zarvik/testing/sealed_image.h"

#include <algorithm>
#include <fstream>
#include <random>

#include "zarvik/protocol/image.h"
#include "zarvik/protocol/wire.h"

namespace zarvik::testing {

std::vector<std::uint8_t> SealedImage(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(random());
  }
  // Rounds down to whole words: for size 10 the CRC of bytes 0-3 lands in bytes 4-7, and 8-9 stay
  // random. Below 4 bytes nothing is sealed.
  const std::size_t sealed = std::min(size, kMaxImageSize) / 4 * 4;
  if (sealed >= 4) {
    WriteLe32(&bytes[sealed - 4], Crc32Words(kCrc32Start, sealed - 4, bytes.data()));
  }
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zarvik::testing
