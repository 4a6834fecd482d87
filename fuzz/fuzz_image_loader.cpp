// The image loader's bounded read over a source that hands out its bytes in
// short reads and may fail part way. The input's first three bytes choose
// the limit (near the source's size, or the largest image with a source just
// around it), the lengths of the reads and where a read error comes; the rest
// are the source's bytes. The checks: never more than the limit + 1 bytes are
// asked for, and the result and bytes are what the source held.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zarvik/protocol/image.h"
#include "zarvik/update/image_file.h"

namespace {

struct TSource {
  std::size_t Size;  // bytes the source holds
  std::size_t Limit;
  std::size_t ReadPattern;    // shapes the length of each read
  std::size_t FailAt;         // SIZE_MAX: never
  const std::uint8_t* Bytes;  // repeated to make up Size
  std::size_t BytesSize;
};

std::uint8_t ByteAt(const TSource& source, std::size_t offset) {
  return source.BytesSize == 0 ? 0 : source.Bytes[offset % source.BytesSize];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  const auto offset = static_cast<std::int8_t>(data[0]);
  const bool nearLargest = (data[1] & 0x80) != 0;
  TSource source{};
  source.Bytes = data + 3;
  source.BytesSize = size - 3;
  if (nearLargest) {
    source.Limit = zarvik::kMaxImageSize;
    source.Size =
        static_cast<std::size_t>(static_cast<std::int64_t>(zarvik::kMaxImageSize) + offset);
  } else {
    source.Size = source.BytesSize;
    source.Limit = static_cast<std::size_t>(
        std::max<std::int64_t>(0, static_cast<std::int64_t>(source.Size) + offset));
  }
  // Reads of at least a few KiB near the largest image, to keep runs short.
  source.ReadPattern = (data[1] & 0x7F) + 1 + (nearLargest ? 4096 : 0);
  source.FailAt = (data[2] & 1) != 0 ? static_cast<std::size_t>(data[2] >> 1) * 37 : SIZE_MAX;

  std::size_t handedOut = 0;
  std::size_t calls = 0;
  bool failed = false;
  const zarvik::update::TByteSource read = [&](std::uint8_t* into, std::size_t count) -> long {
    if (count == 0 || handedOut + count > source.Limit + 1) {
      std::abort();
    }
    if (handedOut >= source.FailAt) {
      failed = true;
      return -1;
    }
    ++calls;
    const std::size_t length =
        std::min({count, source.Size - handedOut, 1 + (source.ReadPattern * calls) % 4099});
    for (std::size_t index = 0; index < length; ++index) {
      into[index] = ByteAt(source, handedOut + index);
    }
    handedOut += length;
    return static_cast<long>(length);
  };
  std::vector<std::uint8_t> bytes;
  const zarvik::update::TFileReadResult result =
      zarvik::update::ReadAtMost(read, source.Limit, bytes);

  using zarvik::update::TFileReadResult;
  const TFileReadResult expected = failed                       ? TFileReadResult::ReadError
                                   : source.Size > source.Limit ? TFileReadResult::TooLarge
                                                                : TFileReadResult::Read;
  if (result != expected) {
    std::abort();
  }
  if (result != TFileReadResult::Read) {
    if (!bytes.empty()) {
      std::abort();
    }
    return 0;
  }
  if (bytes.size() != source.Size) {
    std::abort();
  }
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    if (bytes[index] != ByteAt(source, index)) {
      std::abort();
    }
  }
  return 0;
}
