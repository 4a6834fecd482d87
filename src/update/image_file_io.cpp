#include "zarvik/update/image_file_io.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "zarvik/update/image_file.h"

namespace zarvik::update {
namespace {

namespace fs = std::filesystem;

TImageFileResult Refused(TImageFileFault fault) {
  TImageFileResult result;
  result.Fault = fault;
  return result;
}

// Right after the call that failed, before anything else sets errno.
TImageFileResult SystemRefused(TImageFileFault fault) {
  TImageFileResult result = Refused(fault);
  result.SystemReason = std::generic_category().message(errno);
  return result;
}

TImageFileResult NotRegular(const fs::path& path) {
  std::error_code error;
  TImageFileResult result = Refused(TImageFileFault::NotRegular);
  result.Type = fs::status(path, error).type();
  return result;
}

// Follows links; nothing when it is a regular file.
std::optional<TImageFileResult> NotRegularInput(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) {
    TImageFileResult result = Refused(TImageFileFault::CannotOpen);
    result.SystemReason = error.message();
    return result;
  }
  if (status.type() != fs::file_type::regular) {
    return NotRegular(path);
  }
  return std::nullopt;
}

// A file too short to hold a CRC word, or with a tail behind its last whole
// word, fails the check for a reason of its own: no seal made it.
TImageFileResult WhyNotSealed(const fs::path& path) {
  std::error_code error;
  TImageFileResult result = Refused(TImageFileFault::NotSealed);
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    return result;
  }
  result.Size = size;
  if (size == 0) {
    result.Fault = TImageFileFault::Empty;
  } else if (size < 4) {
    result.Fault = TImageFileFault::ShorterThanAWord;
  } else if (size % 4 != 0) {
    result.Fault = TImageFileFault::TailBehindTheWords;
  }
  return result;
}

class TFile {
 public:
  explicit TFile(const fs::path& path) : FFile(OpenToWrite(path)) {}
  ~TFile() {
    if (FFile != nullptr) {
      std::fclose(FFile);
    }
  }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  std::FILE* Get() const { return FFile; }
  // Closes now, so that a write error at the flush is seen.
  bool Close() {
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    return closed;
  }

 private:
  std::FILE* FFile;
};

}  // namespace

TImageFileResult LoadImageFile(const fs::path& path, const vcl::String& name,
                               TFirmwareImage& image) {
  if (std::optional<TImageFileResult> refused = NotRegularInput(path)) {
    return *refused;
  }
  errno = 0;
  switch (image.LoadFile(name)) {
    case TImageLoadResult::Loaded:
      return {};
    case TImageLoadResult::NotOpened:
      return SystemRefused(TImageFileFault::CannotOpen);
    case TImageLoadResult::BadFile:
      return Refused(TImageFileFault::TooLargeOrNotReadWhole);
    case TImageLoadResult::BadChecksum:
      break;
  }
  return WhyNotSealed(path);
}

TImageFileResult ReadImageFile(const fs::path& path, const vcl::String& name, std::size_t limit,
                               std::vector<std::uint8_t>& bytes) {
  switch (ReadRegularFile(name, limit, bytes)) {
    case TFileReadResult::Read:
      return {};
    case TFileReadResult::NotOpened:
      return SystemRefused(TImageFileFault::CannotOpen);
    case TFileReadResult::NotRegular:
      return NotRegular(path);
    case TFileReadResult::TooLarge:
      return Refused(TImageFileFault::TooLarge);
    case TFileReadResult::ReadError:
      break;
  }
  return SystemRefused(TImageFileFault::CannotRead);
}

TImageFileResult WriteImageFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  TFile file(path);
  if (file.Get() == nullptr) {
    return SystemRefused(TImageFileFault::CannotWrite);
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.Get()) == bytes.size();
  const int writeError = errno;
  if (!file.Close() || !written) {
    errno = written ? errno : writeError;
    TImageFileResult result = SystemRefused(TImageFileFault::CannotWrite);
    std::error_code ignored;
    fs::remove(path, ignored);
    return result;
  }
  return {};
}

}  // namespace zarvik::update
