/*
 * Creates a uniquely named directory and deletes it with its owner.
 */
#include "zarvik/testing/temporary_directory.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace zarvik::testing {

TTemporaryDirectory::TTemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zarvik-test-XXXXXX").string();
  // Replaces the X's in place, hence the writable string.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
  }
  FPath = pattern;
}

TTemporaryDirectory::~TTemporaryDirectory() {
  std::error_code ignored;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(FPath, ignored);
}

}  // namespace zarvik::testing
