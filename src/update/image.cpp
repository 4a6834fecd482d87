/*
 * Loads a firmware image into a fixed buffer, from a file or from memory, and gives the message
 * for a failed load. LoadFile reads the bytes and hands them to LoadBytes, which checks size and
 * seal before copying anything.
 */
#include "zarvik/update/image.h"

#include <algorithm>

#include "zarvik/update/image_file.h"

namespace zarvik::update {

TImageLoadResult TFirmwareImage::LoadFile(const vcl::String& path) {
  // Done before reading, so that a failed load does not leave the earlier image in use.
  Discard();
  std::vector<std::uint8_t> bytes;
  switch (ReadRegularFile(path, kMaxImageSize, bytes)) {
    case TFileReadResult::Read:
      break;
    case TFileReadResult::NotOpened:
      return TImageLoadResult::NotOpened;
    case TFileReadResult::NotRegular:
    case TFileReadResult::TooLarge:
    case TFileReadResult::ReadError:
      return TImageLoadResult::BadFile;
  }
  return LoadBytes(bytes);
}

TImageLoadResult TFirmwareImage::LoadBytes(std::span<const std::uint8_t> bytes) {
  Discard();
  // Keeps the copy below within the buffer.
  if (bytes.size() > FImageBuffer.size()) {
    return TImageLoadResult::BadFile;
  }
  if (!IsSealedImage(bytes)) {
    return TImageLoadResult::BadChecksum;
  }
  std::copy(bytes.begin(), bytes.end(), FImageBuffer.begin());
  FImageSize = static_cast<std::int32_t>(bytes.size());
  return TImageLoadResult::Loaded;
}

vcl::String ImageLoadMessage(TImageLoadResult result) {
  switch (result) {
    case TImageLoadResult::BadFile:
      return u"Неверный файл";
    case TImageLoadResult::BadChecksum:
      return u"Неверная контрольная сумма";
    case TImageLoadResult::Loaded:
    // A file that could not be opened gets no text here, just like success.
    case TImageLoadResult::NotOpened:
      break;
  }
  return {};
}

}  // namespace zarvik::update
