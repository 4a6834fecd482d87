/*
 * Picks and shortens status lines so that a block redrawn in place fits its terminal.
 * FitToTerminal turns the size into a row budget, lets Chosen select lines or fold the surplus
 * into a counting line, then clips each result, the counting line included.
 */
#include "terminal_lines.h"

#include <algorithm>

namespace zarvik::cli {
namespace {

std::string Clipped(const std::string& line, int columns) {
  // With 80 columns a line of 79 characters stays whole and one of 80 is cut to 79.
  if (columns <= 1 || line.size() < static_cast<std::size_t>(columns)) {
    return line;
  }
  return line.substr(0, static_cast<std::size_t>(columns) - 1);
}

// One row stays free below the block, where the cursor waits.
std::size_t RowsFor(TTerminalSize size) {
  // Two rows or fewer give 0, which Chosen takes as no bound.
  return size.Rows > 2 ? static_cast<std::size_t>(size.Rows) - 1 : 0;
}

std::vector<std::string> Chosen(const std::vector<TStatusLine>& lines, std::size_t rows) {
  std::vector<std::string> chosen;
  if (rows == 0 || lines.size() <= rows) {
    for (const TStatusLine& line : lines) {
      chosen.push_back(line.Text);
    }
    return chosen;
  }
  std::vector<bool> shown(lines.size(), false);
  // The counting line takes one row. With 23 rows and 30 active lines, 22 are shown and 8 counted;
  // inactive lines are counted even when room is left.
  std::size_t room = rows - 1;
  for (std::size_t index = 0; index < lines.size() && room > 0; ++index) {
    if (lines[index].Active) {
      shown[index] = true;
      --room;
    }
  }
  // In the order the steps first come in the list.
  std::vector<std::pair<std::string, int>> hidden;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (shown[index]) {
      chosen.push_back(lines[index].Text);
      continue;
    }
    const auto known = std::find_if(hidden.begin(), hidden.end(), [&](const auto& step) {
      return step.first == lines[index].Step;
    });
    if (known == hidden.end()) {
      hidden.emplace_back(lines[index].Step, 1);
    } else {
      ++known->second;
    }
  }
  std::string counts;
  for (const auto& [step, count] : hidden) {
    counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + step;
  }
  // Taken before the counting line itself joins the chosen ones.
  const std::size_t more = lines.size() - chosen.size();
  chosen.push_back("... " + std::to_string(more) + " more device" + (more == 1 ? "" : "s") + ": " +
                   counts);
  return chosen;
}

}  // namespace

std::vector<std::string> FitToTerminal(const std::vector<TStatusLine>& lines, TTerminalSize size) {
  std::vector<std::string> fitted = Chosen(lines, RowsFor(size));
  for (std::string& line : fitted) {
    line = Clipped(line, size.Columns);
  }
  return fitted;
}

}  // namespace zarvik::cli
