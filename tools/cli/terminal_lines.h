// Lines redrawn in place on a terminal. The block never grows beyond the
// terminal, or moving up over it would stop at the top and the rest would
// scroll away at every drawing; nor is a line let wrap, as the move up counts
// lines, not rows.
#pragma once

#include <string>
#include <vector>

#include "console.h"

namespace zarvik::cli {

struct TStatusLine {
  std::string Text;  // ASCII
  bool Active = false;
  std::string Step;  // what a line counting the hidden ones calls it
};

// The lines to draw in a terminal of `size` (0: not known, no bound): all of
// them when they fit, else those at work first, in their order, and one line
// that counts the rest by step; each cut to leave the last column free, where
// a terminal that has written a character may already stand on the next row.
std::vector<std::string> FitToTerminal(const std::vector<TStatusLine>& lines, TTerminalSize size);

}  // namespace zarvik::cli
