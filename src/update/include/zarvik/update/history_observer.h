// The flash history's writer for every front end: attached to a batch as an
// observer (with the front end's own, through TObserverList), it writes a
// "started" line when a device's erase is about to go out and the outcome
// when the device's update ends. An update that never reached its erase and
// was interrupted leaves no line: the device is untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>

#include "zarvik/update/device_update.h"
#include "zarvik/update/history.h"

namespace zarvik::update {

// The image a batch writes, as the history names it.
struct TFlashedImage {
  std::string Name;  // the file's name without its folder
  std::uint64_t Size = 0;
  std::string Sha256;
};
TFlashedImage FlashedImage(std::string name, std::span<const std::uint8_t> image);

// The wall clock, in seconds since 1970.
std::int64_t UnixSecondsNow();

class THistoryObserver : public TUpdateObserver {
 public:
  // `warn` is told once a run when a line cannot be kept; the flash goes on.
  THistoryObserver(TFlashedImage image, std::function<void(const std::string&)> warn,
                   std::filesystem::path path = FlashHistoryPath(),
                   std::function<std::int64_t()> unixSeconds = UnixSecondsNow);

  void StepChanged(const TDeviceUpdate& device) override;
  // The image of the lines from now on, as TUpdateBatch::SetImage.
  void SetImage(TFlashedImage image) { FImage = std::move(image); }

 private:
  void Append(const TDeviceUpdate& device, std::string_view outcome, std::string id);

  TFlashedImage FImage;
  std::function<void(const std::string&)> FWarn;
  THistoryWriter FWriter;
  std::function<std::int64_t()> FUnixSeconds;
  // The ID of each device's flash whose started line is written.
  std::unordered_map<const TDeviceUpdate*, std::string> FStarted;
};

}  // namespace zarvik::update
