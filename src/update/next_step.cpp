// Where a device's update left it and the technician's next step, in the
// words of zarvik-fw, which every front end shows.
#include "zarvik/update/next_step.h"

#include <algorithm>
#include <iterator>

#include "zarvik/protocol/target.h"

namespace zarvik::update {
namespace {

// Characters no shell of the platform reads as anything but themselves.
constexpr std::string_view kPosixPlain =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./+,:@%=";
constexpr std::string_view kWindowsPlain =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-./+,:@=\\";

std::string FlashAgain(const TDeviceUpdate& device, const TCommandWords& words) {
  return FlashCommand(words) +
         (FactsOf(device.Target().Kind).BootsAsScoreboard ? " --scoreboard [NAME]" : "") +
         " --target " + TargetName(device.Target().Destination);
}

std::string Reset(const TDeviceUpdate& device, const TCommandWords& words) {
  return ProgramWord(words.Shell) + " reset --target " + TargetName(device.Target().Destination);
}

// Inside double quotes cmd still reads %, and PowerShell $, ` and its
// typographic double quotes; a name holding one gets PowerShell's literal
// quotes, in which each of its single quotes, plain or typographic, is doubled.
std::string WindowsWord(std::string_view text) {
  constexpr std::string_view kReadInDoubleQuotes[] = {"%", "$", "`", "\u201C", "\u201D", "\u201E"};
  constexpr std::string_view kSingleQuotes[] = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  const auto holds = [text](std::string_view part) {
    return text.find(part) != std::string_view::npos;
  };
  if (std::none_of(std::begin(kReadInDoubleQuotes), std::end(kReadInDoubleQuotes), holds)) {
    // A Windows file name holds no double quote; both shells take it so.
    return "\"" + std::string(text) + "\"";
  }
  std::string word = "'";
  while (!text.empty()) {
    const auto* quote = std::find_if(std::begin(kSingleQuotes), std::end(kSingleQuotes),
                                     [text](std::string_view q) { return text.starts_with(q); });
    const std::size_t length = quote == std::end(kSingleQuotes) ? 1 : quote->size();
    word += text.substr(0, length);
    if (quote != std::end(kSingleQuotes)) {
      word += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return word + "'";
}

}  // namespace

std::string ShellWord(std::string_view text, TShell shell) {
  const std::string_view plain = shell == TShell::Posix ? kPosixPlain : kWindowsPlain;
  if (!text.empty() && text.find_first_not_of(plain) == std::string_view::npos) {
    return std::string(text);
  }
  if (shell == TShell::Windows) {
    return WindowsWord(text);
  }
  std::string word = "'";
  for (const char character : text) {
    word += character == '\'' ? std::string("'\\''") : std::string(1, character);
  }
  return word + "'";
}

std::string ProgramWord(TShell shell) {
  return shell == TShell::Windows ? ".\\zarvik-fw" : "zarvik-fw";
}

std::string FlashCommand(const TCommandWords& words) {
  return ProgramWord(words.Shell) + " flash " +
         (words.ImagePath.empty() ? "IMAGE" : ShellWord(words.ImagePath, words.Shell));
}

std::string ReasonWords(const TDeviceUpdate& device) {
  if (device.Failure() != TUpdateFailure::WrongKind || !device.AnsweredAs()) {
    return device.Reason();
  }
  const std::string target = " -t " + device.Target().Destination.Address.Text();
  switch (*device.AnsweredAs()) {
    case TDeviceKind::Scoreboard:
      return device.Reason() + "; flash it with --scoreboard" + target;
    case TDeviceKind::Decoder:
      return device.Reason() + "; flash it without --scoreboard:" + target;
    case TDeviceKind::Console:
    case TDeviceKind::Repeater:
      break;
  }
  return device.Reason() +
         "; only decoders and scoreboards take an image (zarvik-fw scan lists the kinds)";
}

bool LeftInUpdateMode(const TDeviceUpdate& device) {
  return device.Step() != TUpdateStep::Flashed && device.Place() != TDevicePlace::Untouched;
}

std::string CheckTheAddress(const TCommandWords& words) {
  return "check the address, and that an adapter of this computer is on the device's subnet, "
         "with: " +
         ProgramWord(words.Shell) + " scan";
}

std::optional<std::string> NextStep(const TDeviceUpdate& device, const TCommandWords& words) {
  // Where nothing can be sent, a device that never answered never heard a request.
  if (device.Failure() == TUpdateFailure::SendFailed && !device.Heard()) {
    return "nothing reached this address; " + CheckTheAddress(words);
  }
  if (!LeftInUpdateMode(device)) {
    return std::nullopt;
  }
  switch (device.Place()) {
    case TDevicePlace::PartialImage:
      return "the device is left in update mode and may hold part of the image; flash it again "
             "with: " +
             FlashAgain(device, words);
    case TDevicePlace::NotRestarted:
      return "the device holds the whole image but may still be in update mode; restart it "
             "with: " +
             Reset(device, words);
    case TDevicePlace::ImageNotTaken:
      return "the device took every block but answers in update mode after every restart, as a "
             "device does whose image does not check (a reboot during the transfer leaves a "
             "hole); flash it again with: " +
             FlashAgain(device, words);
    case TDevicePlace::InUpdateMode:
    case TDevicePlace::Untouched:
      break;
  }
  if (!device.Heard()) {
    // A device whose every report is lost looks the same: it may have heard the request.
    return "nothing was heard from this address; " + CheckTheAddress(words) +
           " (should it be there after all, it may be in update mode: " + Reset(device, words) +
           ")";
  }
  return "the device may be left in update mode; restart it with: " + Reset(device, words);
}

}  // namespace zarvik::update
