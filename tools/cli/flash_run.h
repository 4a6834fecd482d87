// A flash run over many devices: the update engine's batch on one loop and
// one link, fed with the link's reports; this side keeps the display, the
// summary and the exit status.
#pragma once

#include <string>
#include <vector>

#include "device_flash.h"
#include "reporter.h"
#include "tool_link.h"
#include "zarvik/update/history_observer.h"
#include "zarvik/update/loop_port.h"
#include "zarvik/update/observer_list.h"
#include "zarvik/update/update_batch.h"

namespace zarvik::cli {

class TFlashRun : private TFlashObserver {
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
  void StepChanged(const TDeviceFlash& device) override { FReporter.StepChanged(device); }
  void BytesWritten(const TDeviceFlash& device) override { FReporter.BytesWritten(device); }
  void OtherScoreboardRestarting(const TEndpoint& scoreboard) override;
  void Route();
  int Summarize(bool interrupted);
  void SayWhatIsLeft(bool interrupted) const;

  TLinkHost& FHost;
  TReporter& FReporter;
  update::TLoopUpdatePort FPort;
  update::THistoryObserver FHistory;
  update::TObserverList FObservers;
  update::TUpdateBatch FBatch;
};

}  // namespace zarvik::cli
