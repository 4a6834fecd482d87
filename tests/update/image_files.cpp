#include "image_files.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "zarvik/protocol/image.h"
#include "zarvik/protocol/wire.h"

namespace zarvik::update::testing {

std::vector<std::uint8_t> SealedImage(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(random());
  }
  const std::size_t sealed = std::min(size, kMaxImageSize) / 4 * 4;
  if (sealed >= 4) {
    WriteLe32(&bytes[sealed - 4], Crc32Words(0xFFFFFFFFu, sealed - 4, bytes.data()));
  }
  return bytes;
}

vcl::String WriteImageFile(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return vcl::FromUtf8(path.string());
}

TTemporaryDirectory::TTemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zarvik-update-XXXXXX").string();
  FPath = mkdtemp(pattern.data());
}

TTemporaryDirectory::~TTemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

}  // namespace zarvik::update::testing
