#include "zarvik/update/batch_settings.h"

#include "zarvik/update/boot.h"

namespace zarvik::update {

TUpdateSettings BatchSettings(const TFirmwareImage& image, const TBootSettings& boot,
                              std::int64_t stepTimeoutMicroseconds) {
  TUpdateSettings settings;
  settings.EnterBoot = EnterBootFrame(boot);
  settings.ConsoleBootText = ConsoleBootText(boot);
  settings.StepTimeoutMicroseconds = stepTimeoutMicroseconds;
  settings.BlockTimeoutMicroseconds = stepTimeoutMicroseconds;
  settings.LinkTimeoutMicroseconds = stepTimeoutMicroseconds;
  settings.ImageBuffer = image.ImageBuffer();
  settings.ImageSize = image.ImageSize();
  return settings;
}

}  // namespace zarvik::update
