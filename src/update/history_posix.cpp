#include <cstdlib>

#include "zarvik/update/history.h"

namespace zarvik::update {

// The XDG base directories: a relative XDG_STATE_HOME is to be ignored.
std::filesystem::path FlashHistoryPath() {
  if (const char* file = std::getenv("ZARVIK_FLASH_HISTORY"); file != nullptr && file[0] != '\0') {
    return file;
  }
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path folder;
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    folder = std::filesystem::path(home) / ".local" / "state";
  } else {
    return {};
  }
  return folder / "zarvik" / "flash-history";
}

std::string FlashHistoryPlaces() {
  return "ZARVIK_FLASH_HISTORY is unset, and neither XDG_STATE_HOME nor HOME is an absolute path";
}

}  // namespace zarvik::update
