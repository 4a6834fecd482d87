// The image loader in memory: the bounded read over a source that hands out
// its bytes in short reads and may fail part way, then the check and keeping
// of what it read. The input's first three bytes choose the limit (around the
// source's size), the lengths of the reads, where a read error comes and
// whether the source is sealed first; the rest are the source's bytes. The
// checks: never more than the limit + 1 bytes are asked for, the result and
// bytes are what the source held, a sealed source loads, and the image holds
// exactly what loaded or nothing. The largest image's bounds are the unit
// tests' part: a megabyte a run would slow the fuzzer a hundredfold.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "zarvik/protocol/image.h"
#include "zarvik/update/image.h"
#include "zarvik/update/image_file.h"

namespace {

constexpr std::size_t kHeaderSize = 3;

struct TSource {
  std::vector<std::uint8_t> Bytes;
  std::size_t Limit = 0;
  std::size_t ReadPattern = 0;  // shapes the length of each read
  std::size_t FailAt = SIZE_MAX;
  bool Sealed = false;
};

TSource SourceFor(const std::uint8_t* data, std::size_t size) {
  TSource source;
  source.Bytes.assign(data + kHeaderSize, data + size);
  // Sealed as `zarvik-fw image seal` would, so that the loading path is
  // reached and not only the refusal of an unsealed input.
  source.Sealed = (data[1] & 0x80) != 0 && source.Bytes.size() >= 4;
  if (source.Sealed) {
    zarvik::SealImage(source.Bytes);
  }
  const auto offset = static_cast<std::int8_t>(data[0]);
  source.Limit = static_cast<std::size_t>(
      std::max<std::int64_t>(0, static_cast<std::int64_t>(source.Bytes.size()) + offset));
  source.ReadPattern = (data[1] & 0x7Fu) + 1;
  if ((data[2] & 1) != 0) {
    source.FailAt = static_cast<std::size_t>(data[2] >> 1) * 37;
  }
  return source;
}

void Require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void CheckLoad(const TSource& source, const std::vector<std::uint8_t>& bytes) {
  // One image for every run, as the window keeps one: a refused load must
  // not leave an earlier run's image loaded.
  static zarvik::update::TFirmwareImage image;
  using zarvik::update::TImageLoadResult;
  const TImageLoadResult result = image.LoadBytes(bytes);
  Require(result == TImageLoadResult::Loaded || result == TImageLoadResult::BadChecksum);
  Require(!source.Sealed || result == TImageLoadResult::Loaded);
  if (result == TImageLoadResult::Loaded) {
    Require(image.ImageSize() == static_cast<std::int32_t>(bytes.size()));
    Require(std::equal(bytes.begin(), bytes.end(), image.ImageBuffer().begin()));
  } else {
    Require(image.ImageSize() == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) {
    return 0;
  }
  const TSource source = SourceFor(data, size);
  const std::size_t sourceSize = source.Bytes.size();
  std::size_t handedOut = 0;
  std::size_t calls = 0;
  bool failed = false;
  const zarvik::update::TByteSource read = [&](std::uint8_t* into, std::size_t count) -> long {
    Require(count != 0 && handedOut + count <= source.Limit + 1);
    if (handedOut >= source.FailAt) {
      failed = true;
      return -1;
    }
    ++calls;
    const std::size_t length =
        std::min({count, sourceSize - handedOut, 1 + (source.ReadPattern * calls) % 4099});
    if (length > 0) {
      std::memcpy(into, source.Bytes.data() + handedOut, length);
    }
    handedOut += length;
    return static_cast<long>(length);
  };
  std::vector<std::uint8_t> bytes;
  using zarvik::update::TFileReadResult;
  const TFileReadResult result = zarvik::update::ReadAtMost(read, source.Limit, bytes);

  const TFileReadResult expected = failed                      ? TFileReadResult::ReadError
                                   : sourceSize > source.Limit ? TFileReadResult::TooLarge
                                                               : TFileReadResult::Read;
  Require(result == expected);
  if (result != TFileReadResult::Read) {
    Require(bytes.empty());
    return 0;
  }
  Require(bytes == source.Bytes);
  CheckLoad(source, bytes);
  return 0;
}
