// The firmware image: the one buffer the transfer reads and the loader that
// fills it from a file.
#pragma once

#include <array>
#include <cstdint>

#include "vcl/system.h"
#include "zarvik/protocol/image.h"

namespace zarvik::update {

// A loaded image occupies the first ImageSize bytes; behind it the buffer keeps
// what it held before, which a short last block carries along.
extern std::array<std::uint8_t, kMaxImageSize> ImageBuffer;
// 0 while no verified image is loaded.
extern std::int32_t ImageSize;

enum class TImageLoadResult {
  Loaded,
  NotOpened,    // no message: the operator sees the name and no image
  BadFile,      // no regular file, larger than the buffer, or not read whole
  BadChecksum,  // the whole words' CRC is not zero
};

// Gives up the loaded image, then reads the regular file at `path` whole and
// keeps it in ImageBuffer only when it fits and its CRC comes out zero.
TImageLoadResult LoadImageFile(const vcl::String& path);

// The operator's message for a refused file; empty for Loaded and NotOpened.
vcl::String ImageLoadMessage(TImageLoadResult result);

}  // namespace zarvik::update
