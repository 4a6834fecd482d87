// Opening the image file by its name: one implementation per platform.
#pragma once

#include <cstdio>

#include "vcl/system.h"

namespace zarvik::update {

// Opens the file for reading its bytes untranslated; nullptr when it cannot.
std::FILE* OpenImageFile(const vcl::String& path);

}  // namespace zarvik::update
