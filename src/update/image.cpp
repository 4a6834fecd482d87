#include "zarvik/update/image.h"

#include <cstdio>

#include "zarvik/update/image_file.h"

namespace zarvik::update {

std::array<std::uint8_t, kMaxImageSize> ImageBuffer{};
std::int32_t ImageSize = 0;

namespace {

class TFileCloser {
 public:
  explicit TFileCloser(std::FILE* file) : FFile(file) {}
  ~TFileCloser() { std::fclose(FFile); }
  TFileCloser(const TFileCloser&) = delete;
  TFileCloser& operator=(const TFileCloser&) = delete;

 private:
  std::FILE* FFile;
};

// -1 when the size cannot be told.
long FileSize(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) {
    return -1;
  }
  return std::ftell(file);
}

}  // namespace

TImageLoadResult LoadImageFile(const vcl::String& path) {
  ImageSize = 0;
  std::FILE* file = OpenImageFile(path);
  if (file == nullptr) {
    return TImageLoadResult::NotOpened;
  }
  TFileCloser closer(file);
  const long size = FileSize(file);
  if (size < 0 || static_cast<unsigned long>(size) > kMaxImageSize) {
    return TImageLoadResult::BadFile;
  }
  // A file that shrank or failed while being read must not pass as an image
  // whose tail is whatever the buffer held before.
  if (std::fseek(file, 0, SEEK_SET) != 0 ||
      std::fread(ImageBuffer.data(), 1, static_cast<std::size_t>(size), file) !=
          static_cast<std::size_t>(size)) {
    return TImageLoadResult::BadFile;
  }
  if (Crc32Words(0xFFFFFFFFu, static_cast<std::size_t>(size), ImageBuffer.data()) != 0) {
    return TImageLoadResult::BadChecksum;
  }
  ImageSize = static_cast<std::int32_t>(size);
  return TImageLoadResult::Loaded;
}

vcl::String ImageLoadMessage(TImageLoadResult result) {
  switch (result) {
    case TImageLoadResult::BadFile:
      return u"Неверный файл";
    case TImageLoadResult::BadChecksum:
      return u"Неверная контрольная сумма";
    case TImageLoadResult::Loaded:
    case TImageLoadResult::NotOpened:
      break;
  }
  return {};
}

}  // namespace zarvik::update
