// Firmware images for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace zarvik::testing {

// `size` bytes that pass the image check: random words (the same for the same
// seed), the last whole word the CRC of those before it, then up to three
// random tail bytes. Above the largest image it is the largest image with
// more bytes behind.
std::vector<std::uint8_t> SealedImage(std::size_t size, unsigned seed);

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace zarvik::testing
