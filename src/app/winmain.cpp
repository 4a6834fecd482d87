/*
 * Starts the updater on the Win32 backend, ignoring all WinMain arguments.
 */
#include <windows.h>

#include "startup.h"
#include "vcl/backends.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*showCommand*/) {
  return RunUpdater(vcl::win32::Backend());
}
