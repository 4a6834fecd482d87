/*
 * Reads and writes image files and turns the core's result codes into one reported reason each.
 * Loading tests the file type first and then leaves reading and the CRC check to the core; reading
 * for a seal gets the type test from the core's bounded reader. Reasons that come from the system
 * are taken from errno, so nothing that may change errno can stand between the failing call and
 * its report.
 */
#include "image_files.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "console.h"
#include "exit_codes.h"
#include "image_errors.h"
#include "zarvik/protocol/image.h"
#include "zarvik/update/image_file.h"

namespace zarvik::cli {
namespace {

namespace update = zarvik::update;
namespace fs = std::filesystem;

// Names on the command line are UTF-8.
fs::path PathOf(const std::string& path) {
  // Going through u8string makes the path read the bytes as UTF-8; a plain std::string would be
  // taken in the system's narrow encoding on Windows.
  return fs::path(std::u8string(path.begin(), path.end()));
}

std::string SystemReason() {
  return std::generic_category().message(errno);
}

// Asks for the type again just to word the message. An error here is dropped, since KindOf has a
// wording for an unknown type too.
void ReportNotRegular(const std::string& path) {
  std::error_code error;
  ReportError(image_error::NotAnImageFile(path, fs::status(PathOf(path), error).type()));
}

// Whether `path` names a regular file (following links); reports why not.
bool IsRegularInput(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(PathOf(path), error);
  if (error) {
    ReportError(image_error::CannotOpen(path, error.message()));
    return false;
  }
  if (status.type() != fs::file_type::regular) {
    ReportNotRegular(path);
    return false;
  }
  return true;
}

// A file too short to hold a CRC word, or with a tail behind its last whole
// word, fails the check for a reason of its own: no seal made it.
std::string WhyNotSealed(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(PathOf(path), error);
  if (error) {
    // The size only refines the reason, so without it the general one stands.
    return image_error::NotSealed(path);
  }
  if (size == 0) {
    return image_error::EmptyImage(path);
  }
  if (size < 4) {
    return image_error::ShorterThanAWord(path, static_cast<std::size_t>(size));
  }
  // A size of 6 lands here with 2 bytes over; 8 passes on to the plain CRC complaint.
  if (size % 4 != 0) {
    return image_error::TailBehindTheWords(path, static_cast<std::size_t>(size));
  }
  return image_error::NotSealed(path);
}

// Owns the stream and closes it on each way out. Get is null when the open failed, and Close must
// not be called then.
class TFile {
 public:
  TFile(const std::string& path, const char* mode) : FFile(OpenFile(path, mode)) {}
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
    // Keeps the destructor from closing the stream a second time.
    FFile = nullptr;
    return closed;
  }

 private:
  std::FILE* FFile;
};

}  // namespace

int LoadImageForTool(const std::string& path, update::TFirmwareImage& image) {
  if (!IsRegularInput(path)) {
    return kExitBadImage;
  }
  // A reason left by an earlier call must not be reported as this one's.
  errno = 0;
  const TCoreFileName name(path);
  switch (image.LoadFile(name.Name())) {
    case update::TImageLoadResult::Loaded:
      return kExitSuccess;
    case update::TImageLoadResult::NotOpened:
      ReportError(image_error::CannotOpen(path, SystemReason()));
      break;
    case update::TImageLoadResult::BadFile:
      ReportError(image_error::LargerThanOrNotReadWhole(path, kMaxImageSize));
      break;
    case update::TImageLoadResult::BadChecksum:
      ReportError(WhyNotSealed(path));
      break;
  }
  return kExitBadImage;
}

std::optional<std::vector<std::uint8_t>> ReadBounded(const std::string& path, std::size_t limit) {
  std::vector<std::uint8_t> bytes;
  const TCoreFileName name(path);
  switch (update::ReadRegularFile(name.Name(), limit, bytes)) {
    case update::TFileReadResult::Read:
      return bytes;
    case update::TFileReadResult::NotOpened:
      ReportError(image_error::CannotOpen(path, SystemReason()));
      break;
    case update::TFileReadResult::NotRegular:
      ReportNotRegular(path);
      break;
    case update::TFileReadResult::TooLarge:
      ReportError(image_error::LargerThan(path, limit));
      break;
    case update::TFileReadResult::ReadError:
      ReportError(image_error::CannotRead(path, SystemReason()));
      break;
  }
  return std::nullopt;
}

bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  TFile file(path, "wb");
  if (file.Get() == nullptr) {
    ReportError(image_error::CannotWrite(path, SystemReason()));
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.Get()) == bytes.size();
  // Saved because the fclose below may overwrite errno.
  const int writeError = errno;
  // Close stands first so that it runs after a short write too: the file is closed before it is
  // removed. The reason shown is that of the first failure, fwrite's if it fell short, otherwise
  // fclose's.
  if (!file.Close() || !written) {
    errno = written ? errno : writeError;
    ReportError(image_error::CannotWrite(path, SystemReason()));
    std::error_code ignored;
    fs::remove(PathOf(path), ignored);
    return false;
  }
  return true;
}

}  // namespace zarvik::cli
