// A flash run over many devices: the update engine's run on one loop and one
// link, fed with the link's reports; this side keeps the display, the
// summary's words and the exit status.
#pragma once

#include <string>
#include <vector>

#include "reporter.h"
#include "tool_link.h"
#include "zarvik/update/loop_port.h"
#include "zarvik/update/update_run.h"

namespace zarvik::cli {

class TFlashRun : private update::TUpdateObserver {
 public:
  // `imageName`: the image file's name, for the flash history.
  TFlashRun(TLinkHost& host, const std::vector<update::TUpdateTarget>& targets,
            const update::TUpdateSettings& settings, TReporter& reporter, std::string imageName);
  ~TFlashRun() override;
  TFlashRun(const TFlashRun&) = delete;
  TFlashRun& operator=(const TFlashRun&) = delete;

  // Runs to the end (or Ctrl+C); answers the exit status.
  int Run();

 private:
  void StepChanged(const update::TDeviceUpdate& device) override { FReporter.StepChanged(device); }
  void BytesWritten(const update::TDeviceUpdate& device) override {
    FReporter.BytesWritten(device);
  }
  void OtherScoreboardRestarting(const TEndpoint& scoreboard) override;
  void Route();
  int Summarize(const std::vector<update::TUpdateRow>& rows, bool interrupted);
  void SayWhatIsLeft(const std::vector<update::TUpdateRow>& rows, bool interrupted) const;

  TLinkHost& FHost;
  TReporter& FReporter;
  update::TLoopUpdatePort FPort;
  update::TUpdateRun FRun;
};

}  // namespace zarvik::cli
