// The redrawn lines of a flash fit the terminal, however many devices and
// however narrow it is.
#include "terminal_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvik::cli {
namespace {

// Waiting devices come first and writing ones second, so a result that starts with a writing
// device shows that the lines were reordered.
std::vector<TStatusLine> Devices(int waiting, int writing, int flashed) {
  std::vector<TStatusLine> lines;
  for (int index = 0; index < waiting; ++index) {
    lines.push_back({"waiting " + std::to_string(index), false, "waiting"});
  }
  for (int index = 0; index < writing; ++index) {
    lines.push_back({"writing " + std::to_string(index), true, "writing"});
  }
  for (int index = 0; index < flashed; ++index) {
    lines.push_back({"flashed " + std::to_string(index), false, "flashed"});
  }
  return lines;
}

TEST(TerminalLinesTest, TheBlockNeverTakesMoreRowsThanTheTerminalHasButOne) {
  struct TCase {
    std::vector<TStatusLine> Lines;
    TTerminalSize Size;
    std::vector<std::string> Expected;
    const char* Why;
  };
  // One row stays free: 4 rows give 3 lines. With six devices, two lines go to those writing and
  // one to the count, which covers the other 4. With 3 rows, one device is shown and 63 of the 64
  // are counted. A size of 0 means no limit.
  const TCase cases[] = {
      {Devices(1, 1, 1), {24, 80}, {"waiting 0", "writing 0", "flashed 0"}, "all fit"},
      {Devices(1, 1, 1), {0, 0}, {"waiting 0", "writing 0", "flashed 0"}, "size not known"},
      {Devices(1, 1, 1), {4, 80}, {"waiting 0", "writing 0", "flashed 0"}, "exactly fit"},
      {Devices(2, 2, 2),
       {4, 80},
       {"writing 0", "writing 1", "... 4 more devices: 2 waiting, 2 flashed"},
       "those at work first, the rest counted"},
      {Devices(2, 5, 0),
       {4, 80},
       {"writing 0", "writing 1", "... 5 more devices: 2 waiting, 3 writing"},
       "more at work than rows"},
      {Devices(60, 4, 0),
       {3, 80},
       {"writing 0", "... 63 more devices: 60 waiting, 3 writing"},
       "a tiny terminal"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Why);
    EXPECT_EQ(FitToTerminal(row.Lines, row.Size), row.Expected);
  }
}

TEST(TerminalLinesTest, ALineIsCutBeforeTheLastColumn) {
  const std::vector<TStatusLine> lines{{std::string(100, 'x'), true, "writing"},
                                       {std::string(9, 'y'), true, "writing"}};
  // Of 10 columns 9 are used: the line of 100 is cut to 9, and the line of 9 stays whole.
  EXPECT_EQ(FitToTerminal(lines, {24, 10}),
            (std::vector<std::string>{std::string(9, 'x'), std::string(9, 'y')}));
  // Without a known width nothing is cut.
  EXPECT_EQ(FitToTerminal(lines, {24, 0}).front().size(), 100u) << "width not known";
}

}  // namespace
}  // namespace zarvik::cli
