#include "zarvik/update/image_file.h"

#include <algorithm>

namespace zarvik::update {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

}  // namespace

TFileReadResult ReadAtMost(const TByteSource& source, std::size_t limit,
                           std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const std::size_t wanted = limit + 1;
  std::size_t filled = 0;
  while (filled < wanted) {
    const std::size_t count = std::min(kChunkSize, wanted - filled);
    // Grown only, so that short reads do not clear the same room again.
    if (bytes.size() < filled + count) {
      bytes.resize(filled + count);
    }
    const long got = source(bytes.data() + filled, count);
    if (got < 0 || static_cast<std::size_t>(got) > count) {
      bytes.clear();
      return TFileReadResult::ReadError;
    }
    if (got == 0) {
      bytes.resize(filled);
      return TFileReadResult::Read;
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes.clear();
  return TFileReadResult::TooLarge;
}

}  // namespace zarvik::update
