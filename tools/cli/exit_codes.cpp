/*
 * Words the exit statuses for the help texts and maps the update engine's failures to them. Both
 * ExitCodeHelp overloads hand Table a predicate, and Table walks kExitCodeTexts, so the help
 * follows that table's order and a status without a row there is left out. ExitCodeOf stands apart
 * and does not read the table.
 */
#include "exit_codes.h"

#include <fmt/format.h>

#include <algorithm>

namespace zarvik::cli {
namespace {

struct TExitCodeText {
  TExitCode Code;
  const char* Text;
};

constexpr TExitCodeText kExitCodeTexts[] = {
    {kExitSuccess, "success"},
    {kExitBadArguments, "bad arguments"},
    {kExitBadImage, "bad image (cannot be read or written, too large, CRC not zero)"},
    {kExitNoAnswer, "device not found or no answer"},
    {kExitBlockRefused, "the device refused a block"},
    {kExitLinkTimeout, "link time-out (the device went silent during or after the transfer)"},
    {kExitPortInUse,
     "port 1309 or 4309 cannot be bound (another copy of the tool or of the\n"
     "       updater window is running)"},
    {kExitSendFailed, "a datagram could not be sent (no route to the address, network down)"},
    {kExitHistoryUnreadable, "the flash history cannot be read"},
    {kExitInterrupted, "interrupted (Ctrl+C)"},
};

template <typename TShown>
std::string Table(TShown shown) {
  std::string text = "Exit status:\n";
  for (const TExitCodeText& row : kExitCodeTexts) {
    if (shown(row.Code)) {
      // The status is padded to four columns, so a text starts after 2 + 4 + 1 = 7 characters; the
      // second line of the ports' text brings seven spaces of its own to line up.
      text += fmt::format("  {:<4} {}\n", static_cast<int>(row.Code), row.Text);
    }
  }
  return text;
}

}  // namespace

std::string ExitCodeHelp(std::initializer_list<TExitCode> statuses) {
  // Copying an initializer_list does not copy its elements. That is enough here, as Table is done
  // with the predicate before the call returns.
  return Table([statuses](TExitCode code) {
    return std::find(statuses.begin(), statuses.end(), code) != statuses.end();
  });
}

std::string ExitCodeHelp() {
  return Table([](TExitCode) { return true; });
}

int ExitCodeOf(update::TUpdateFailure failure) {
  using update::TUpdateFailure;
  switch (failure) {
    case TUpdateFailure::None:
      return kExitSuccess;
    case TUpdateFailure::NoAnswer:
    case TUpdateFailure::WrongKind:
    case TUpdateFailure::NotInUpdateMode:
    case TUpdateFailure::EraseNotAcknowledged:
      return kExitNoAnswer;
    case TUpdateFailure::NoImage:
      return kExitBadImage;
    case TUpdateFailure::Refused:
      return kExitBlockRefused;
    case TUpdateFailure::LinkTimedOut:
    case TUpdateFailure::TooManySends:
    case TUpdateFailure::LeftUpdateMode:
    case TUpdateFailure::StayedInUpdateMode:
    case TUpdateFailure::NotBackInWorkingMode:
      return kExitLinkTimeout;
    case TUpdateFailure::SendFailed:
      return kExitSendFailed;
    case TUpdateFailure::Interrupted:
      return kExitInterrupted;
  }
  // Reached only by a value that matches no case above; it counts as a time-out, so it cannot pass
  // for success.
  return kExitLinkTimeout;
}

}  // namespace zarvik::cli
