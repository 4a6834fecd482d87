#include "startup.h"
#include "vcl/backends.h"

int main() {
  // ZARVIK_UI names the window system CMake was told to build for.
  return RunUpdater(vcl::ZARVIK_UI::Backend());
}
