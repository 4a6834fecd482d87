// history: the last flash of each device, as this computer remembers it.
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "targets.h"
#include "zarvik/update/history.h"

namespace zarvik::cli {
namespace {

namespace update = zarvik::update;

// "192.168.66.7:2309" is the device at 192.168.66.7.
std::string AddressOf(const std::string& device) {
  // Without a colon, find gives npos and substr keeps the whole text, so a bare address comes back
  // unchanged.
  return device.substr(0, device.find(':'));
}

// A target with a port names that device only; without one, the device at
// that address on whichever port it was flashed.
bool Named(const update::TFlashRecord& record, const std::vector<std::string>& texts,
           const std::vector<TTarget>& targets) {
  for (std::size_t index = 0; index < targets.size(); ++index) {
    const bool portGiven = texts[index].find(':') != std::string::npos;
    if (portGiven ? record.Device == targets[index].Text
                  : AddressOf(record.Device) == AddressOf(targets[index].Text)) {
      return true;
    }
  }
  return false;
}

// "2026-12-16T19:37:37Z" as a table shows it.
std::string TableTime(std::int64_t unixSeconds) {
  std::string text = update::FormatUtcTime(unixSeconds);
  std::replace(text.begin(), text.end(), 'T', ' ');
  // Drops the closing Z, as the column's heading already says UTC; what is left has the 19
  // characters the column is wide.
  text.pop_back();
  return text;
}

// A device that answered nothing has no kind.
std::string TableKind(const update::TFlashRecord& record) {
  return record.Kind.empty() ? "-" : ShownName(record.Kind);
}

void PrintTable(const std::vector<update::TFlashRecord>& records) {
  // snprintf cuts a longer line at 255 characters instead of writing past the buffer. The first
  // column's 21 characters hold the longest IPv4 address with its port (15 + 1 + 5).
  char line[256];
  std::snprintf(line, sizeof line, "%-21s %-10s %-12s %-19s  %s", "DEVICE", "KIND", "OUTCOME",
                "TIME (UTC)", "IMAGE");
  PrintResult(line);
  for (const update::TFlashRecord& record : records) {
    // The file may have been edited by hand: its texts are shown escaped.
    std::snprintf(line, sizeof line, "%-21s %-10s %-12s %-19s  ", ShownName(record.Device).c_str(),
                  TableKind(record).c_str(), ShownName(record.Outcome).c_str(),
                  TableTime(record.UnixSeconds).c_str());
    // The image's name is appended as a string, outside the fixed buffer, so its length is not
    // bounded by it. Twelve digits of the hash are shown to keep the line short; the JSON has it
    // whole.
    PrintResult(line + ShownName(record.ImageName) + " (" + std::to_string(record.ImageSize) +
                " bytes, " + std::to_string(record.BytesWritten) + " written, sha256 " +
                record.ImageSha256.substr(0, 12) + ")");
  }
}

void PrintJson(const std::vector<update::TFlashRecord>& records) {
  std::string list;
  for (const update::TFlashRecord& record : records) {
    // The comma goes before each object but the first, which finds the list still empty.
    list += list.empty() ? "" : ",";
    TJsonObject object;
    object.Add("device", record.Device);
    if (record.Kind.empty()) {
      // A missing kind is null here, where the table shows "-", so a script need not know the
      // table's placeholder.
      object.AddNull("kind");
    } else {
      object.Add("kind", record.Kind);
    }
    list += object.Add("outcome", record.Outcome)
                .Add("time", update::FormatUtcTime(record.UnixSeconds))
                .Add("image", record.ImageName)
                .Add("size", static_cast<std::int64_t>(record.ImageSize))
                .Add("sha256", record.ImageSha256)
                .Add("bytes", static_cast<std::int64_t>(record.BytesWritten))
                .Text();
  }
  PrintResult(TJsonObject().AddRaw("devices", "[" + list + "]").Text());
}

// Each device that a flash left in the middle, with its way back.
void NameLeftMidFlash(const std::vector<update::TFlashRecord>& records) {
  for (const update::TFlashRecord& record : update::LeftMidFlash(records)) {
    // The command needs --scoreboard for a scoreboard only; for another kind, or none recorded,
    // that part is left out.
    ReportError(ShownName(record.Device) + ": the flash of " + ShownName(record.ImageName) +
                " started at " + TableTime(record.UnixSeconds) +
                " UTC did not end; the device may hold part of an image; flash it again with: "
                "zarvik-fw flash IMAGE " +
                (record.Kind == "scoreboard" ? "--scoreboard [NAME] " : "") + "--target " +
                ShownName(record.Device));
  }
}

}  // namespace

int RunHistory(const THistoryRequest& request) {
  const std::optional<std::vector<TTarget>> targets = ParseTargets(request.Targets, false);
  if (!targets) {
    return kExitBadArguments;
  }
  const std::filesystem::path path = update::FlashHistoryPath();
  if (path.empty()) {
    ReportError("no flash history to read: " + update::FlashHistoryPlaces());
  }
  std::string error;
  const std::optional<update::TFlashHistory> history = update::ReadFlashHistory(path, error);
  if (!history) {
    ReportError("the flash history cannot be read: " + error);
    return kExitHistoryUnreadable;
  }
  if (history->OlderLinesLeftOut) {
    // The limit is in bytes; the whole division turns it into MiB, dropping any remainder.
    ReportError(ShownPath(path) + " is larger than " +
                std::to_string(update::kMaxHistoryReadBytes / (1024 * 1024)) +
                " MiB; only its latest lines are read");
  }
  if (history->SkippedLines > 0) {
    ReportError(std::to_string(history->SkippedLines) + " line(s) of " + ShownPath(path) +
                " could not be read and are left out");
  }
  std::vector<update::TFlashRecord> latest = update::LatestPerDevice(history->Records);
  // The filter runs on the latest records, one per device, and also narrows the warnings given at
  // the end. No targets means that all devices stay.
  if (!targets->empty()) {
    std::erase_if(latest, [&](const update::TFlashRecord& record) {
      return !Named(record, request.Targets, *targets);
    });
  }
  // JSON is printed even when no record is left, with an empty array, so that a script always gets
  // an object to parse.
  if (request.Output.Json) {
    PrintJson(latest);
  } else if (latest.empty() && !path.empty()) {
    // Goes to standard error and is silent under Quiet, so standard output stays empty when there
    // is no table. Without a path this is skipped, as its absence was already reported.
    PrintProgress(request.Output, "no flash is recorded" +
                                      std::string(targets->empty() ? "" : " for these devices") +
                                      " in " + ShownPath(path));
  } else if (!latest.empty()) {
    PrintTable(latest);
  }
  // Comes after the result and leaves the status at success: a flash that did not end is no
  // failure to read the history.
  NameLeftMidFlash(latest);
  return kExitSuccess;
}

}  // namespace zarvik::cli
