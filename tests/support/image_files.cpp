/*
 * Writes the bytes with the shared test helper, then converts the path to the window's string
 * type.
 */
#include "zarvik/testing/image_files.h"

namespace zarvik::update::testing {

vcl::String WriteImageFile(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes) {
  zarvik::testing::WriteFile(path, bytes);
  return vcl::FromUtf8(path.string());
}

}  // namespace zarvik::update::testing
