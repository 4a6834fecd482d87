#include <cstdio>

#include "zarvik/update/image_file.h"

namespace zarvik::update {

// The wide API opens any name, whatever the system's ANSI code page.
std::FILE* OpenImageFile(const vcl::String& path) {
  return _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"rb");
}

}  // namespace zarvik::update
