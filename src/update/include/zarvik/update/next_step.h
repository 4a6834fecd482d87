// Where a device's update left it and what brings it back, as commands of
// zarvik-fw: the words both the tool and the track window show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zarvik/update/device_update.h"

namespace zarvik::update {

// The shells a next step is pasted into: a POSIX shell, or PowerShell and cmd.
enum class TShell { Posix, Windows };
// The shell of the platform this runs on.
TShell HostShell();

// How a next step writes its commands, ready to paste into `Shell`.
struct TCommandWords {
  TShell Shell = HostShell();
  // The image file as given; empty where it is not known.
  std::string ImagePath;
};

// `text` as one word of `shell`, quoted only where it needs it.
std::string ShellWord(std::string_view text, TShell shell);
// "zarvik-fw", or ".\zarvik-fw" from the unpacked folder on Windows, where
// PowerShell runs no program of the current folder without it.
std::string ProgramWord(TShell shell);
// "zarvik-fw flash 'my image.bin'", IMAGE where the file is not known.
std::string FlashCommand(const TCommandWords& words);

// The update's reason as the front ends show it: for a device of another
// kind, with the flash that fits it.
std::string ReasonWords(const TDeviceUpdate& device);

// It may be in update mode: it needs a restart or a new flash.
bool LeftInUpdateMode(const TDeviceUpdate& device);
// What is known of where the device is left, and the one command that helps
// next, when it needs one: a reset, a new flash, or a scan where nothing
// was heard or sent.
std::optional<std::string> NextStep(const TDeviceUpdate& device, const TCommandWords& words);
// For an address where nothing answered, or nothing could be sent to.
std::string CheckTheAddress(const TCommandWords& words);

}  // namespace zarvik::update
