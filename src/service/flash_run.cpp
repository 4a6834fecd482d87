#include "zarvik/service/flash_run.h"

namespace zarvik::service {

TFlashRun::TFlashRun(TLinkHost& host, const std::vector<update::TUpdateTarget>& targets,
                     const update::TUpdateSettings& settings, update::TUpdateObserver& observer,
                     std::string imageName, std::function<void(const std::string&)> warn,
                     std::function<std::string()> sendError)
    : FHost(host),
      FPort([&host] { return &host.Link(); }, std::move(sendError)),
      FRun(FPort, observer, settings, targets, std::move(imageName), std::move(warn)) {
  // Nothing goes out once the host is interrupted, even before its loop notices.
  FPort.SetWakeHandler([this] {
    if (!Interrupted()) {
      FRun.Tick();
    }
  });
}

TFlashRun::~TFlashRun() {
  FHost.OnReport = nullptr;
}

std::vector<const update::TDeviceUpdate*> TFlashRun::Devices() const {
  std::vector<const update::TDeviceUpdate*> devices;
  for (const auto& device : FRun.Batch().Devices()) {
    devices.push_back(device.get());
  }
  return devices;
}

void TFlashRun::RunToEnd(const std::function<void()>& eachPass) {
  FHost.OnReport = [this](const TDeviceReport& report) {
    if (!Interrupted()) {
      FRun.Report(FPort.Arrived(report));
    }
  };
  FRun.Start();
  if (FHost.RunToEnd([this] { return FRun.Finished(); }, eachPass) == TWaitResult::Interrupted) {
    FRun.Interrupt();
  }
}

}  // namespace zarvik::service
