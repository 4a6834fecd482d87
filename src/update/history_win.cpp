#include <cstdlib>

#include "zarvik/update/history.h"

namespace zarvik::update {

// Read wide, since the narrow environment loses what the ANSI code page lacks.
std::filesystem::path FlashHistoryPath() {
  if (const wchar_t* file = _wgetenv(L"ZARVIK_FLASH_HISTORY");
      file != nullptr && file[0] != L'\0') {
    return file;
  }
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local == nullptr || local[0] == L'\0') {
    return {};
  }
  return std::filesystem::path(local) / L"zarvik" / L"flash-history";
}

std::string FlashHistoryPlaces() {
  return "neither ZARVIK_FLASH_HISTORY nor LOCALAPPDATA is set";
}

}  // namespace zarvik::update
