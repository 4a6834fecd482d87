#include "zarvik/update/history_observer.h"

#include <chrono>

#include "zarvik/protocol/device_kind.h"
#include "zarvik/update/sha256.h"

namespace zarvik::update {
namespace {

// The kind it answered as; none when nothing answered. A device that took
// its erase answered as the kind it was asked for, or it would have failed.
std::string KindOf(const TDeviceUpdate& device, bool started) {
  if (device.AnsweredAs()) {
    return std::string(DeviceKindName(*device.AnsweredAs()));
  }
  if (started || device.Heard()) {
    return std::string(DeviceKindName(device.Target().Kind));
  }
  return {};
}

std::string_view OutcomeOf(TUpdateStep step) {
  switch (step) {
    case TUpdateStep::Failed:
      return kOutcomeFailed;
    case TUpdateStep::Interrupted:
      return kOutcomeInterrupted;
    default:
      return kOutcomeFlashed;
  }
}

}  // namespace

TFlashedImage FlashedImage(std::string name, std::span<const std::uint8_t> image) {
  return {std::move(name), image.size(), Sha256Hex(image)};
}

std::int64_t UnixSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

THistoryObserver::THistoryObserver(TFlashedImage image,
                                   std::function<void(const std::string&)> warn,
                                   std::filesystem::path path,
                                   std::function<std::int64_t()> unixSeconds)
    : FImage(std::move(image)),
      FWarn(std::move(warn)),
      FWriter(std::move(path)),
      FUnixSeconds(std::move(unixSeconds)) {}

// The observer is told of a step before its first datagram goes out, so the
// started line stands in the file before the erase can touch the device.
void THistoryObserver::StepChanged(const TDeviceUpdate& device) {
  const auto started = FStarted.find(&device);
  const TUpdateStep step = device.Step();
  if (step == TUpdateStep::Erase && started == FStarted.end()) {
    std::string id = NewFlashId();
    FStarted.emplace(&device, id);
    Append(device, kOutcomeStarted, std::move(id));
    return;
  }
  if (!device.Finished()) {
    return;
  }
  if (started == FStarted.end()) {
    if (step != TUpdateStep::Interrupted) {
      Append(device, OutcomeOf(step), NewFlashId());
    }
    return;
  }
  Append(device, OutcomeOf(step), started->second);
  FStarted.erase(started);
}

void THistoryObserver::Append(const TDeviceUpdate& device, std::string_view outcome,
                              std::string id) {
  TFlashRecord record;
  record.UnixSeconds = FUnixSeconds();
  record.Device = device.Target().Name;
  record.Kind = KindOf(device, FStarted.contains(&device));
  record.ImageName = FImage.Name;
  record.ImageSize = FImage.Size;
  record.ImageSha256 = FImage.Sha256;
  record.Outcome = outcome;
  record.BytesWritten = outcome == kOutcomeStarted ? 0 : device.BytesDone();
  record.Id = std::move(id);
  if (const std::string warning = FWriter.Append(record); !warning.empty() && FWarn) {
    FWarn(warning);
  }
}

}  // namespace zarvik::update
