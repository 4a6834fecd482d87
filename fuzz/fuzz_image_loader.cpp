// The image loader's bounded read over a source that hands out its bytes in
// short reads and may fail part way. The input's first three bytes choose
// the limit (near the source's size, or the largest image with a source just
// around it), the lengths of the reads and where a read error comes; the rest
// are the source's bytes. The checks: never more than the limit + 1 bytes are
// asked for, and the result and bytes are what the source held.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zarvik/protocol/image.h"
#include "zarvik/update/image_file.h"

namespace {

// Near the largest image the source is one byte value throughout, so that a
// run stays short; else it is the input's bytes.
struct TSource {
  std::size_t Size = 0;  // bytes the source holds
  std::size_t Limit = 0;
  std::size_t ReadPattern = 0;  // shapes the length of each read
  std::size_t FailAt = SIZE_MAX;
  const std::uint8_t* Bytes = nullptr;
  bool Uniform = false;
  std::uint8_t Value = 0;
};

void CopyOut(const TSource& source, std::size_t offset, std::size_t length, std::uint8_t* into) {
  if (source.Uniform) {
    std::memset(into, source.Value, length);
  } else {
    std::memcpy(into, source.Bytes + offset, length);
  }
}

bool Holds(const TSource& source, const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != source.Size) {
    return false;
  }
  if (source.Uniform) {
    // All bytes equal the first when the bytes equal themselves shifted by one.
    return bytes.empty() || (bytes[0] == source.Value &&
                             std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
  }
  return source.Size == 0 || std::memcmp(bytes.data(), source.Bytes, source.Size) == 0;
}

TSource SourceFor(const std::uint8_t* data, std::size_t size) {
  const auto offset = static_cast<std::int8_t>(data[0]);
  TSource source;
  source.Bytes = data + 3;
  source.Uniform = (data[1] & 0x80) != 0;
  source.Value = size > 3 ? data[3] : 0;
  if (source.Uniform) {
    source.Limit = zarvik::kMaxImageSize;
    source.Size =
        static_cast<std::size_t>(static_cast<std::int64_t>(zarvik::kMaxImageSize) + offset);
  } else {
    source.Size = size - 3;
    source.Limit = static_cast<std::size_t>(
        std::max<std::int64_t>(0, static_cast<std::int64_t>(source.Size) + offset));
  }
  source.ReadPattern = (data[1] & 0x7Fu) + 1;
  if ((data[2] & 1) != 0) {
    source.FailAt = static_cast<std::size_t>(data[2] >> 1) * (source.Uniform ? 8209 : 37);
  }
  return source;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  const TSource source = SourceFor(data, size);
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
    CopyOut(source, handedOut, length, into);
    handedOut += length;
    return static_cast<long>(length);
  };
  std::vector<std::uint8_t> bytes;
  using zarvik::update::TFileReadResult;
  const TFileReadResult result = zarvik::update::ReadAtMost(read, source.Limit, bytes);

  const TFileReadResult expected = failed                       ? TFileReadResult::ReadError
                                   : source.Size > source.Limit ? TFileReadResult::TooLarge
                                                                : TFileReadResult::Read;
  if (result != expected) {
    std::abort();
  }
  const bool held = result == TFileReadResult::Read ? Holds(source, bytes) : bytes.empty();
  if (!held) {
    std::abort();
  }
  return 0;
}
