// The progress of one transfer: a bar with percentage, rate and remaining time
// on a terminal, a line at every tenth otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarvik::cli {

class TProgressReport {
 public:
  TProgressReport(std::string label, std::size_t total, bool terminal);
  void Update(std::size_t done);
  // Ends the bar's line; nothing for plain lines.
  void Finish();

 private:
  void DrawBar(std::size_t done, int percent);

  std::string FLabel;
  std::size_t FTotal;
  bool FTerminal;
  std::int64_t FStartedAt;
  int FLastPercent = -1;
};

}  // namespace zarvik::cli
