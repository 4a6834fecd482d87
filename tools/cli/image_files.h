// Image files as the tool reads and writes them (the library's image file
// I/O), each refusal reported in the tool's words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zarvik/update/image.h"

namespace zarvik::cli {

// A name from the command line as a path: UTF-8 on every platform, where a
// narrow path would be read in the code page.
std::filesystem::path PathOf(const std::string& path);

// Loads the image into `image` as the window does; reports why it cannot and
// answers the exit status.
int LoadImageForTool(const std::string& path, update::TFirmwareImage& image);

// The bytes of a regular file of at most `limit` bytes, read as the window
// reads an image; reports why it cannot.
std::optional<std::vector<std::uint8_t>> ReadBounded(const std::string& path, std::size_t limit);

// Writes `bytes` to `path`; reports why it cannot and leaves no part behind.
bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace zarvik::cli
