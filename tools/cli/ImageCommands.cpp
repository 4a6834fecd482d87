// image check and image seal: what a firmware build pipeline needs.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "zarvik/protocol/image.h"
#include "zarvik/protocol/wire.h"
#include "zarvik/update/image.h"

namespace zarvik::cli {

namespace update = zarvik::update;

namespace {

// The names are UTF-8; the path makes them what the system's file calls take.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

int RunImageCheck(const std::string& path) {
  switch (update::LoadImageFile(vcl::FromUtf8(path))) {
    case update::TImageLoadResult::Loaded:
      break;
    case update::TImageLoadResult::NotOpened:
      ReportError(path + ": cannot be opened");
      return kExitBadImage;
    case update::TImageLoadResult::BadFile:
      ReportError(path + ": larger than " + std::to_string(kMaxImageSize) +
                  " bytes or not readable whole");
      return kExitBadImage;
    case update::TImageLoadResult::BadChecksum:
      ReportError(path + ": the CRC of its 32-bit words is not zero");
      return kExitBadImage;
  }
  const auto size = static_cast<std::size_t>(update::ImageSize);
  const std::size_t crcAt = size / 4 * 4 - 4;
  std::printf("%s: %zu bytes, CRC word 0x%08X, valid\n", path.c_str(), size,
              ReadLe32(&update::ImageBuffer[crcAt]));
  return kExitSuccess;
}

// A tail that is no whole word would stand between the words and the CRC
// word, so such an input is refused rather than padded: the device would
// otherwise be given bytes the build did not make.
int RunImageSeal(const std::string& inputPath, const std::string& outputPath) {
  std::ifstream input(PathOf(inputPath), std::ios::binary);
  if (!input) {
    ReportError(inputPath + ": cannot be opened");
    return kExitBadImage;
  }
  std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(input),
                                  std::istreambuf_iterator<char>()};
  if (input.bad()) {
    ReportError(inputPath + ": cannot be read");
    return kExitBadImage;
  }
  if (image.size() % 4 != 0) {
    ReportError(inputPath + ": size " + std::to_string(image.size()) +
                " is not a multiple of 4 bytes");
    return kExitBadImage;
  }
  if (image.size() + 4 > kMaxImageSize) {
    ReportError(inputPath + ": sealed it would exceed " + std::to_string(kMaxImageSize) + " bytes");
    return kExitBadImage;
  }
  const std::uint32_t crc = Crc32Words(kCrc32Start, image.size(), image.data());
  image.resize(image.size() + 4);
  WriteLe32(&image[image.size() - 4], crc);
  std::ofstream output(PathOf(outputPath), std::ios::binary | std::ios::trunc);
  output.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  output.close();
  if (!output) {
    ReportError(outputPath + ": cannot be written");
    return kExitBadImage;
  }
  std::printf("%s: %zu bytes, CRC word 0x%08X\n", outputPath.c_str(), image.size(), crc);
  return kExitSuccess;
}

}  // namespace zarvik::cli
