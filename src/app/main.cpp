/*
 * Reads the arguments from left to right and either answers at once or opens the updater's window.
 * Help, version and an unknown word each end the run where they are met, before RunUpdater is
 * called, so these answers need no window system.
 */
#include <cstdio>
#include <string_view>

#include "startup.h"
#include "vcl/backends.h"
#include "zarvik/version.h"

namespace {

constexpr const char* kHelp =
    "Usage: zarvik-updater [--track] [-h|--help] [--version]\n"
    "The service window of the Zarvik kart-timing devices: finds the decoders,\n"
    "consoles, repeaters and scoreboards on the local network, shows their state,\n"
    "loads new firmware into them, restarts them and starts a GPS calibration.\n"
    "\n"
    "  --track    opens the track window beside it, to flash many devices at once\n"
    "             (Ctrl+T in the window)\n"
    "  -h, --help this text\n"
    "  --version  the program's version\n"
    "\n"
    "G_MESSAGES_DEBUG=zarvik-updater shows the scoreboards' texts on standard error.\n"
    "Exit status: 0, 1 without a display, 2 for a bad command line.\n";

}  // namespace

// The first deciding word wins: "--track --help" prints the help and opens nothing, while "--other
// --help" is refused with 2 before the help is reached. Repeating --track changes nothing.
int main(int argc, char** argv) {
  bool track = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("zarvik-updater %s\n", zarvik::kVersion);
      return 0;
    }
    if (argument == "--track") {
      track = true;
      continue;
    }
    std::fprintf(stderr, "zarvik-updater: unknown argument \"%s\" (see zarvik-updater --help)\n",
                 argv[index]);
    return 2;
  }
  // ZARVIK_UI names the window system CMake was told to build for.
  return RunUpdater(vcl::ZARVIK_UI::Backend(), track);
}
