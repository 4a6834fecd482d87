// SHA-256, for naming an image in the flash history by its contents.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zarvik::update {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace zarvik::update
