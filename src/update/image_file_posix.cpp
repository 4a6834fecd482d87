#include "zarvik/update/image_file.h"

namespace zarvik::update {

// File names on Linux are bytes; ours come from UTF-8 text.
std::FILE* OpenImageFile(const vcl::String& path) {
  return std::fopen(vcl::ToUtf8(path).c_str(), "rb");
}

}  // namespace zarvik::update
