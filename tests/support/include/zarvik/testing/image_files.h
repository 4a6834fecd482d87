// Image files for the window's tests: sealed images (from the shared test
// support) written where the window's open dialog finds them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "vcl/system.h"
#include "zarvik/testing/sealed_image.h"
#include "zarvik/testing/temporary_directory.h"

namespace zarvik::update::testing {

using zarvik::testing::SealedImage;
using zarvik::testing::TTemporaryDirectory;

// Writes the file and answers its path as the window would get it.
vcl::String WriteImageFile(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes);

}  // namespace zarvik::update::testing
