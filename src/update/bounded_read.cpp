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
  while (bytes.size() < wanted) {
    const std::size_t filled = bytes.size();
    const std::size_t count = std::min(kChunkSize, wanted - filled);
    bytes.resize(filled + count);
    const long got = source(bytes.data() + filled, count);
    if (got < 0 || static_cast<std::size_t>(got) > count) {
      bytes.clear();
      return TFileReadResult::ReadError;
    }
    bytes.resize(filled + static_cast<std::size_t>(got));
    if (got == 0) {
      return TFileReadResult::Read;
    }
  }
  bytes.clear();
  return TFileReadResult::TooLarge;
}

}  // namespace zarvik::update
