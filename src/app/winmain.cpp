#include <windows.h>

#include "Startup.h"
#include "vcl/backends.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*showCommand*/) {
  return RunUpdater(vcl::win32::Backend());
}
