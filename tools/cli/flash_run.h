// A flash run over many devices: one loop and one link feed every device's
// own update at once, at most `parallel` of them at a time. Answers go to the
// device they come from; scoreboards ask for their update mode one at a time,
// since their boot text is broadcast. Scoreboards outside the targets that
// entered update mode on an unnamed boot text are restarted at the end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "device_flash.h"
#include "progress.h"
#include "session.h"

namespace zarvik::cli {

class TFlashRun {
 public:
  TFlashRun(TLinkSession& session, const std::vector<TDeviceTarget>& targets,
            const TDeviceFlashSettings& settings, int parallel, TFlashReporter& reporter);
  ~TFlashRun();
  TFlashRun(const TFlashRun&) = delete;
  TFlashRun& operator=(const TFlashRun&) = delete;

  // Runs to the end (or Ctrl+C); answers the exit status.
  int Run();

 private:
  // A scoreboard that is no target, as heard during the run.
  struct TOtherScoreboard {
    bool InUpdateModeBefore = false;  // before the first unnamed boot text
    bool Entered = false;
    std::optional<std::int64_t> ResetSentAt;
    bool Back = false;
  };

  void Route();
  void StateReported(std::uint32_t address, std::uint16_t stateWord);
  TDeviceFlash* DeviceAt(std::uint32_t address);
  void StartDevices();
  void HandOverPauses();
  bool TargetsFinished() const;
  void RestartOtherScoreboards();
  void ResetOtherScoreboard(std::uint32_t address, TOtherScoreboard& other);
  bool OthersSettled();
  void Interrupt();
  int Summarize();
  void SayWhatIsLeft(bool interrupted) const;

  TLinkSession& FSession;
  const TDeviceFlashSettings& FSettings;
  int FParallel;
  TFlashReporter& FReporter;
  std::vector<std::unique_ptr<TDeviceFlash>> FDevices;
  std::optional<std::int64_t> FUnnamedBootAt;
  std::map<std::uint32_t, TOtherScoreboard> FOthers;
  std::optional<std::int64_t> FRestartDeadline;
  bool FInterrupted = false;
};

}  // namespace zarvik::cli
