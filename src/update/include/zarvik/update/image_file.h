// Reading a file for an image: the bounded read that every platform shares,
// and opening by name, one implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "vcl/system.h"

namespace zarvik::update {

enum class TFileReadResult {
  Read,
  NotOpened,   // missing, or no right to read it
  NotRegular,  // a folder, a device, a pipe
  TooLarge,    // more than the limit
  ReadError,
};

// Fills `into` with up to `count` bytes; answers how many (0 at the end) or a
// negative number on a read error.
using TByteSource = std::function<long(std::uint8_t* into, std::size_t count)>;

// Reads `source` to its end into `bytes` when it holds at most `limit` bytes.
// Asks it for no more than limit + 1 bytes in all, so an endless source is
// told from a large one without being read on.
TFileReadResult ReadAtMost(const TByteSource& source, std::size_t limit,
                           std::vector<std::uint8_t>& bytes);

// Reads the regular file at `path` whole into `bytes`, as ReadAtMost does.
// Anything that is not a regular file is refused before a byte is read, and
// without waiting for a writer as a named pipe would.
TFileReadResult ReadRegularFile(const vcl::String& path, std::size_t limit,
                                std::vector<std::uint8_t>& bytes);

// Opens `path` for writing bytes, whatever the system's code page: null when
// it cannot, with errno set.
std::FILE* OpenToWrite(const std::filesystem::path& path);

}  // namespace zarvik::update
