// A flash run over many devices: the update engine's run on a link host's
// loop, fed with the host's reports, and nothing more sent once the host is
// interrupted. The front end observes it and words its rows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zarvik/host/link_host.h"
#include "zarvik/update/loop_port.h"
#include "zarvik/update/update_run.h"

namespace zarvik::service {

class TFlashRun {
 public:
  // `imageName`: the image file's name, for the flash history, whose line
  // `warn` is told of when it cannot be kept; `sendError` why the platform
  // refused the last datagram.
  TFlashRun(TLinkHost& host, const std::vector<update::TUpdateTarget>& targets,
            const update::TUpdateSettings& settings, update::TUpdateObserver& observer,
            std::string imageName, std::function<void(const std::string&)> warn,
            std::function<std::string()> sendError);
  ~TFlashRun();
  TFlashRun(const TFlashRun&) = delete;
  TFlashRun& operator=(const TFlashRun&) = delete;

  // The targets' updates, in their order.
  std::vector<const update::TDeviceUpdate*> Devices() const;
  // Runs until every device is done or the host is interrupted; `eachPass`
  // after every pass of the loop (a display's redraw).
  void RunToEnd(const std::function<void()>& eachPass);
  bool Interrupted() const { return FHost.Interrupted(); }
  // Valid while the run lives.
  std::vector<update::TUpdateRow> Rows() const { return FRun.Rows(); }

 private:
  TLinkHost& FHost;
  update::TLoopUpdatePort FPort;
  update::TUpdateRun FRun;
};

}  // namespace zarvik::service
