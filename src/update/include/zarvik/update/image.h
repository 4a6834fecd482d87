// The firmware image: the buffer the transfer reads and the loader that fills
// it from a file. Whoever runs updates owns one (the window, a command's run).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vcl/system.h"
#include "zarvik/protocol/image.h"

namespace zarvik::update {

enum class TImageLoadResult {
  Loaded,
  NotOpened,    // no message: the operator sees the name and no image
  BadFile,      // no regular file, larger than the buffer, or not read whole
  BadChecksum,  // the whole words' CRC is not zero
};

class TFirmwareImage {
 public:
  // Gives up the loaded image, then reads the regular file at `path` whole and
  // keeps it in the buffer only when it fits and its CRC comes out zero.
  TImageLoadResult LoadFile(const vcl::String& path);
  // The same check and keeping for bytes already in memory (what LoadFile
  // read, or a fuzzer's input): more than the buffer holds is a BadFile.
  TImageLoadResult LoadBytes(std::span<const std::uint8_t> bytes);
  // Gives up the loaded image; the buffer keeps its bytes.
  void Discard() { FImageSize = 0; }

  // 0 while no verified image is loaded.
  std::int32_t ImageSize() const { return FImageSize; }
  // All of the buffer. A loaded image occupies the first ImageSize bytes;
  // behind it the buffer keeps what it held before, which a short last block
  // carries along.
  std::span<const std::uint8_t> ImageBuffer() const { return FImageBuffer; }

 private:
  // On the heap, so an owner may live anywhere, a thread's stack included.
  std::vector<std::uint8_t> FImageBuffer = std::vector<std::uint8_t>(kMaxImageSize);
  std::int32_t FImageSize = 0;
};

// The operator's message for a refused file; empty for Loaded and NotOpened.
vcl::String ImageLoadMessage(TImageLoadResult result);

}  // namespace zarvik::update
