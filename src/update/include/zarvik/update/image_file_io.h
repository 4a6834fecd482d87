// Image files as a tool reads and writes them: anything that is not a
// regular file is refused before a byte is read (a FIFO would block, a device
// never end), a write that fails leaves no part behind, and every refusal is
// a value with what its words need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "vcl/system.h"
#include "zarvik/update/image.h"

namespace zarvik::update {

enum class TImageFileFault {
  None,
  CannotOpen,  // with the system's reason
  NotRegular,  // with the file's type
  TooLarge,    // more than the limit asked for
  // The loader tells neither apart: more than an image holds, or not read whole.
  TooLargeOrNotReadWhole,
  CannotRead,   // with the system's reason
  CannotWrite,  // with the system's reason
  // The check failed: with the size, these tell why no seal made the file.
  NotSealed,
  Empty,
  ShorterThanAWord,
  TailBehindTheWords,
};

struct TImageFileResult {
  TImageFileFault Fault = TImageFileFault::None;
  std::string SystemReason;
  std::filesystem::file_type Type = std::filesystem::file_type::none;
  std::uintmax_t Size = 0;
};

// `path` names the file for the checks beside the read, `name` as the class
// library opens it (the two differ where a name is no text).
TImageFileResult LoadImageFile(const std::filesystem::path& path, const vcl::String& name,
                               TFirmwareImage& image);
// The bytes of a regular file of at most `limit` bytes, read as an image is.
TImageFileResult ReadImageFile(const std::filesystem::path& path, const vcl::String& name,
                               std::size_t limit, std::vector<std::uint8_t>& bytes);
TImageFileResult WriteImageFile(const std::filesystem::path& path,
                                std::span<const std::uint8_t> bytes);

}  // namespace zarvik::update
