// A flash run's display: the library's run observed, its rows worded in the
// summary, and the exit status.
#pragma once

#include <string>
#include <vector>

#include "reporter.h"
#include "zarvik/host/link_host.h"
#include "zarvik/service/flash_run.h"

namespace zarvik::cli {

class TFlashRun : private update::TUpdateObserver {
 public:
  // `imageName`: the image file's name, for the flash history.
  TFlashRun(TLinkHost& host, const std::vector<update::TUpdateTarget>& targets,
            const update::TUpdateSettings& settings, TReporter& reporter, std::string imageName);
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
  int Summarize(const std::vector<update::TUpdateRow>& rows, bool interrupted);
  void SayWhatIsLeft(const std::vector<update::TUpdateRow>& rows, bool interrupted) const;

  TReporter& FReporter;
  service::TFlashRun FRun;
};

}  // namespace zarvik::cli
