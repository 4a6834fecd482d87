// Image files for tests: sealed with their CRC word, in a temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "vcl/system.h"

namespace zarvik::update::testing {

// `size` bytes that load: random words, the last whole word the CRC of those
// before it, then up to three random tail bytes. Above the largest image it is
// the largest image with more bytes behind.
std::vector<std::uint8_t> SealedImage(std::size_t size, unsigned seed);

// Writes the file and answers its path as the window would get it.
vcl::String WriteImageFile(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes);

class TTemporaryDirectory {
 public:
  TTemporaryDirectory();
  ~TTemporaryDirectory();
  TTemporaryDirectory(const TTemporaryDirectory&) = delete;
  TTemporaryDirectory& operator=(const TTemporaryDirectory&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

}  // namespace zarvik::update::testing
