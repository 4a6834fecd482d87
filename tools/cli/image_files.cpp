/*
 * Wraps the library's image file calls so that a refusal is reported in the tool's words.
 * LoadImageForTool, ReadBounded and WriteWhole each pass their result through Taken, which reports
 * a fault by way of Words; they differ in how they answer: an exit status, an optional, a bool. A
 * caller need not report the failure again.
 */
#include "image_files.h"

#include <filesystem>

#include "console.h"
#include "exit_codes.h"
#include "image_errors.h"
#include "zarvik/protocol/image.h"
#include "zarvik/update/image_file_io.h"

namespace zarvik::cli {
namespace {

namespace update = zarvik::update;
using update::TImageFileFault;

// `limit` serves only the two too-large messages and must be the one the read was held to, or the
// message names a wrong size.
std::string Words(const std::string& path, const update::TImageFileResult& result,
                  std::size_t limit) {
  const auto size = static_cast<std::size_t>(result.Size);
  switch (result.Fault) {
    case TImageFileFault::None:
      break;
    case TImageFileFault::CannotOpen:
      return image_error::CannotOpen(path, result.SystemReason);
    case TImageFileFault::NotRegular:
      return image_error::NotAnImageFile(path, result.Type);
    case TImageFileFault::TooLarge:
      return image_error::LargerThan(path, limit);
    case TImageFileFault::TooLargeOrNotReadWhole:
      return image_error::LargerThanOrNotReadWhole(path, limit);
    case TImageFileFault::CannotRead:
      return image_error::CannotRead(path, result.SystemReason);
    case TImageFileFault::CannotWrite:
      return image_error::CannotWrite(path, result.SystemReason);
    case TImageFileFault::NotSealed:
      return image_error::NotSealed(path);
    case TImageFileFault::Empty:
      return image_error::EmptyImage(path);
    case TImageFileFault::ShorterThanAWord:
      return image_error::ShorterThanAWord(path, size);
    case TImageFileFault::TailBehindTheWords:
      return image_error::TailBehindTheWords(path, size);
  }
  // Reached for None, which Taken filters out before it asks for words.
  return {};
}

// Reports a refusal; true when there was none.
bool Taken(const std::string& path, const update::TImageFileResult& result, std::size_t limit) {
  if (result.Fault == TImageFileFault::None) {
    return true;
  }
  ReportError(Words(path, result, limit));
  return false;
}

}  // namespace

std::filesystem::path PathOf(const std::string& path) {
  // A char8_t string is taken as UTF-8 by std::filesystem::path, so the bytes are copied into one
  // unchanged.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

int LoadImageForTool(const std::string& path, update::TFirmwareImage& image) {
  const TCoreFileName name(path);
  return Taken(path, update::LoadImageFile(PathOf(path), name.Name(), image), kMaxImageSize)
             ? kExitSuccess
             : kExitBadImage;
}

std::optional<std::vector<std::uint8_t>> ReadBounded(const std::string& path, std::size_t limit) {
  std::vector<std::uint8_t> bytes;
  const TCoreFileName name(path);
  // The same limit bounds the read and words its refusal.
  if (!Taken(path, update::ReadImageFile(PathOf(path), name.Name(), limit, bytes), limit)) {
    return std::nullopt;
  }
  return bytes;
}

bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The 0 is no bound on the write: the limit goes to Taken only.
  return Taken(path, update::WriteImageFile(PathOf(path), bytes), 0);
}

}  // namespace zarvik::cli
