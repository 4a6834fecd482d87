#include "Progress.h"

#include <cstdio>

#include "vcl/clock.h"

namespace zarvik::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr int kPlainStep = 10;

}  // namespace

TProgressReport::TProgressReport(std::string label, std::size_t total, bool terminal)
    : FLabel(std::move(label)),
      FTotal(total),
      FTerminal(terminal),
      FStartedAt(vcl::Clock().Milliseconds()) {}

void TProgressReport::Update(std::size_t done) {
  const int percent = FTotal == 0 ? 100 : static_cast<int>(done * 100 / FTotal);
  if (FTerminal) {
    DrawBar(done, percent);
  } else if (percent / kPlainStep != FLastPercent / kPlainStep || FLastPercent < 0) {
    std::printf("%s: %3d%% (%zu of %zu bytes)\n", FLabel.c_str(), percent, done, FTotal);
    std::fflush(stdout);
  }
  FLastPercent = percent;
}

void TProgressReport::DrawBar(std::size_t done, int percent) {
  const double seconds = static_cast<double>(vcl::Clock().Milliseconds() - FStartedAt) / 1000.0;
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  std::string bar(kBarWidth, ' ');
  bar.replace(0, static_cast<std::size_t>(percent * kBarWidth / 100),
              static_cast<std::size_t>(percent * kBarWidth / 100), '#');
  std::string eta = "--:--";
  if (rate > 0) {
    const auto left = static_cast<long>(static_cast<double>(FTotal - done) / rate);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", left / 60, left % 60);
    eta = text;
  }
  std::printf("\r%s: [%s] %3d%%  %7.1f KiB/s  ETA %s ", FLabel.c_str(), bar.c_str(), percent,
              rate / 1024.0, eta.c_str());
  std::fflush(stdout);
}

void TProgressReport::Finish() {
  if (FTerminal && FLastPercent >= 0) {
    std::printf("\n");
    std::fflush(stdout);
  }
}

}  // namespace zarvik::cli
