/*
 * Opens the updater's window on the Win32 backend; any argument equal to --track adds the track
 * window, others are ignored.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "startup.h"
#include "vcl/backends.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*showCommand*/) {
  bool track = false;
  for (int index = 1; index < __argc; ++index) {
    track = track || std::strcmp(__argv[index], "--track") == 0;
  }
  return RunUpdater(vcl::win32::Backend(), track);
}
