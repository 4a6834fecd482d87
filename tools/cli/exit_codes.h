// The tool's exit status: scripts tell the outcomes apart by it.
#pragma once

namespace zarvik::cli {

enum TExitCode : int {
  kExitSuccess = 0,
  kExitBadArguments = 2,
  kExitBadImage = 3,
  kExitNoAnswer = 4,
  kExitBlockRefused = 5,
  kExitLinkTimeout = 6,
  kExitPortInUse = 7,
  kExitSendFailed = 8,
  kExitHistoryUnreadable = 9,
  kExitInterrupted = 130,
};

// The table that --help and the README show.
inline constexpr const char* kExitCodeHelp =
    "Exit status:\n"
    "  0    success\n"
    "  2    bad arguments\n"
    "  3    bad image (cannot be read or written, too large, CRC not zero)\n"
    "  4    device not found or no answer\n"
    "  5    the device refused a block\n"
    "  6    link time-out (the device went silent during or after the transfer)\n"
    "  7    port 1309 or 4309 cannot be bound (another copy of the tool or of the\n"
    "       updater window is running)\n"
    "  8    a datagram could not be sent (no route to the address, network down)\n"
    "  9    the flash history cannot be read\n"
    "  130  interrupted (Ctrl+C)\n";

}  // namespace zarvik::cli
