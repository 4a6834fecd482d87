/*
 * Reads and writes whole image files for the command-line tool and turns a failure into a console
 * message, so a caller only has to pass on a status, an empty optional or false. Loading checks
 * the kind of the file by its name first and then leaves size and checksum to the firmware image
 * class. The bounded read and the load describe directories, pipes and devices in the same words.
 * System reasons are taken from errno, so they must be fetched before another library call changes
 * it.
 */
#include "ImageFiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Console.h"
#include "ExitCodes.h"
#include "zarvik/protocol/image.h"
#include "zarvik/update/image_file.h"

namespace zarvik::cli {
namespace {

namespace update = zarvik::update;
namespace fs = std::filesystem;

// Names on the command line are UTF-8.
fs::path PathOf(const std::string& path) {
  // The char8_t string makes the path constructor read UTF-8; plain chars would be read in the
  // platform's narrow encoding.
  return fs::path(std::u8string(path.begin(), path.end()));
}

std::string SystemReason() {
  return std::generic_category().message(errno);
}

std::string KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a pipe";
    case fs::file_type::character:
    case fs::file_type::block:
      return "a device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

void ReportNotRegular(const std::string& path) {
  std::error_code error;
  // A query that fails is not reported on its own: its type matches no named case, so KindOf
  // answers "not a regular file".
  const fs::file_type type = fs::status(PathOf(path), error).type();
  ReportError(path + ": " + KindOf(type) + ", not an image file");
}

// Whether `path` names a regular file (following links); reports why not.
bool IsRegularInput(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(PathOf(path), error);
  if (error) {
    ReportError(path + ": cannot be opened: " + error.message());
    return false;
  }
  if (status.type() != fs::file_type::regular) {
    ReportNotRegular(path);
    return false;
  }
  return true;
}

// Owns the stream: the destructor closes it on every way out, and copying is forbidden because two
// owners would close it twice.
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
    // Call this once and only on a file that opened. FFile is cleared below so that the destructor
    // does not close the stream again.
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    return closed;
  }

 private:
  std::FILE* FFile;
};

}  // namespace

int LoadImageForTool(const std::string& path, update::TFirmwareImage& image) {
  // Opening a pipe for reading can wait for a writer, so the kind is settled before the load
  // touches the file.
  if (!IsRegularInput(path)) {
    return kExitBadImage;
  }
  // Cleared so that a reason left by an earlier call is not reported as the cause of this one.
  errno = 0;
  switch (image.LoadFile(vcl::FromUtf8(path))) {
    case update::TImageLoadResult::Loaded:
      return kExitSuccess;
    case update::TImageLoadResult::NotOpened:
      ReportError(path + ": cannot be opened: " + SystemReason());
      break;
    case update::TImageLoadResult::BadFile:
      ReportError(path + ": larger than " + std::to_string(kMaxImageSize) +
                  " bytes or not readable whole");
      break;
    case update::TImageLoadResult::BadChecksum:
      ReportError(path +
                  ": the CRC of its 32-bit words is not zero: the image is not sealed or is "
                  "damaged (zarvik-fw image seal makes a sealed image of a build's output)");
      break;
  }
  return kExitBadImage;
}

std::optional<std::vector<std::uint8_t>> ReadBounded(const std::string& path, std::size_t limit) {
  std::vector<std::uint8_t> bytes;
  switch (update::ReadRegularFile(vcl::FromUtf8(path), limit, bytes)) {
    case update::TFileReadResult::Read:
      return bytes;
    case update::TFileReadResult::NotOpened:
      ReportError(path + ": cannot be opened: " + SystemReason());
      break;
    case update::TFileReadResult::NotRegular:
      ReportNotRegular(path);
      break;
    case update::TFileReadResult::TooLarge:
      ReportError(path + ": larger than " + std::to_string(limit) + " bytes");
      break;
    case update::TFileReadResult::ReadError:
      ReportError(path + ": cannot be read: " + SystemReason());
      break;
  }
  return std::nullopt;
}

bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  TFile file(path, "wb");
  if (file.Get() == nullptr) {
    ReportError(path + ": cannot be written: " + SystemReason());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.Get()) == bytes.size();
  // Closing may overwrite errno, so the reason of a short write is kept first.
  const int writeError = errno;
  // Close stands on the left so that it runs even after a short write; buffered bytes may also
  // fail only now, at the flush.
  if (!file.Close() || !written) {
    errno = written ? errno : writeError;
    ReportError(path + ": cannot be written: " + SystemReason());
    std::error_code ignored;
    // An incomplete file must not pass for a finished one. The error_code form keeps a failed
    // removal from throwing over the message already given.
    fs::remove(PathOf(path), ignored);
    return false;
  }
  return true;
}

}  // namespace zarvik::cli
