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
  // Without a colon find answers npos, and substr then returns the whole text, so a bare address
  // passes unchanged.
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
  // The T becomes a space and the closing Z is dropped, as the heading already says UTC. The 19
  // characters left fill the time column exactly.
  std::string text = update::FormatUtcTime(unixSeconds);
  std::replace(text.begin(), text.end(), 'T', ' ');
  text.pop_back();
  return text;
}

void PrintTable(const std::vector<update::TFlashRecord>& records) {
  // Holds the fixed columns only. snprintf cuts what does not fit instead of overrunning, and the
  // widths are minimums, so a long text pushes the later columns to the right.
  char line[256];
  std::snprintf(line, sizeof line, "%-21s %-10s %-12s %-19s  %s", "DEVICE", "KIND", "OUTCOME",
                "TIME (UTC)", "IMAGE");
  PrintResult(line);
  for (const update::TFlashRecord& record : records) {
    // The file may have been edited by hand: its texts are shown escaped.
    std::snprintf(line, sizeof line, "%-21s %-10s %-12s %-19s  ", ShownName(record.Device).c_str(),
                  ShownName(record.Kind).c_str(), ShownName(record.Outcome).c_str(),
                  TableTime(record.UnixSeconds).c_str());
    // The image name is joined as a string outside the buffer, so a long one is not cut. Twelve
    // digits of the hash are enough to compare by eye, and a shorter hash is shown whole.
    PrintResult(line + ShownName(record.ImageName) + " (" + std::to_string(record.ImageSize) +
                " bytes, " + std::to_string(record.BytesWritten) + " written, sha256 " +
                record.ImageSha256.substr(0, 12) + ")");
  }
}

void PrintJson(const std::vector<update::TFlashRecord>& records) {
  std::string list;
  for (const update::TFlashRecord& record : records) {
    // The comma goes before every object but the first, so no records give "[]".
    list += list.empty() ? "" : ",";
    list += TJsonObject()
                .Add("device", record.Device)
                .Add("kind", record.Kind)
                .Add("outcome", record.Outcome)
                .Add("time", update::FormatUtcTime(record.UnixSeconds))
                .Add("image", record.ImageName)
                .Add("size", static_cast<std::int64_t>(record.ImageSize))
                .Add("sha256", record.ImageSha256)
                .Add("bytes", static_cast<std::int64_t>(record.BytesWritten))
                .Text();
  }
  // The list is JSON text already, hence AddRaw.
  PrintResult(TJsonObject().AddRaw("devices", "[" + list + "]").Text());
}

}  // namespace

int RunHistory(const THistoryRequest& request) {
  const std::optional<std::vector<TTarget>> targets = ParseTargets(request.Targets, false);
  if (!targets) {
    return kExitBadArguments;
  }
  const std::filesystem::path path = update::FlashHistoryPath();
  std::string error;
  const std::optional<update::TFlashHistory> history = update::ReadFlashHistory(path, error);
  if (!history) {
    ReportError("the flash history cannot be read: " + error);
    return kExitHistoryUnreadable;
  }
  // Unreadable lines are a warning only: the rest is still shown and the status stays 0. The
  // warning goes to standard error, apart from the result.
  if (history->SkippedLines > 0) {
    ReportError(std::to_string(history->SkippedLines) + " line(s) of " + ShownPath(path) +
                " could not be read and are left out");
  }
  std::vector<update::TFlashRecord> latest = update::LatestPerDevice(history->Records);
  // Without targets every device is shown. The check is needed because Named finds no match in an
  // empty list, and everything would be erased.
  if (!targets->empty()) {
    std::erase_if(latest, [&](const update::TFlashRecord& record) {
      return !Named(record, request.Targets, *targets);
    });
  }
  // JSON is printed even when nothing is left, so a script always gets a "devices" list; the
  // sentence about no recorded flash is for the plain output.
  if (request.Output.Json) {
    PrintJson(latest);
  } else if (latest.empty()) {
    PrintProgress(request.Output, "no flash is recorded" +
                                      std::string(targets->empty() ? "" : " for these devices") +
                                      " in " + ShownPath(path));
  } else {
    PrintTable(latest);
  }
  return kExitSuccess;
}

}  // namespace zarvik::cli
