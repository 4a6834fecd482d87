/*
 * Reports the POSIX shell as the one to word commands for.
 */
#include "zarvik/update/next_step.h"

namespace zarvik::update {

TShell HostShell() {
  return TShell::Posix;
}

}  // namespace zarvik::update
