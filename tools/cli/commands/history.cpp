// history: the last flash of each device, as this computer remembers it.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "reporter.h"
#include "targets.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/update/history.h"
#include "zarvik/update/next_step.h"

namespace zarvik::cli {
namespace {

namespace update = zarvik::update;

// "2026-12-16T19:37:37Z" as a table shows it.
std::string TableTime(std::int64_t unixSeconds) {
  std::string text = update::FormatUtcTime(unixSeconds);
  std::replace(text.begin(), text.end(), 'T', ' ');
  text.pop_back();
  return text;
}

// A device that answered nothing has no kind.
std::string TableKind(const update::TFlashRecord& record) {
  return record.Kind.empty() ? "-" : ShownName(record.Kind);
}

void PrintRecords(const TOutputOptions& output, const std::vector<update::TFlashRecord>& records) {
  std::string table = fmt::format("{:<21} {:<10} {:<12} {:<19}  {}", "DEVICE", "KIND", "OUTCOME",
                                  "TIME (UTC)", "IMAGE");
  TJson list = TJson::array();
  for (const update::TFlashRecord& record : records) {
    // The file may have been edited by hand: its texts are shown escaped.
    table += fmt::format("\n{:<21} {:<10} {:<12} {:<19}  {} ({} bytes, {} written, sha256 {})",
                         ShownName(record.Device), TableKind(record), ShownName(record.Outcome),
                         TableTime(record.UnixSeconds), ShownName(record.ImageName),
                         record.ImageSize, record.BytesWritten, record.ImageSha256.substr(0, 12));
    list.push_back({{"device", record.Device},
                    {"kind", record.Kind.empty() ? TJson(nullptr) : TJson(record.Kind)},
                    {"outcome", record.Outcome},
                    {"time", update::FormatUtcTime(record.UnixSeconds)},
                    {"image", record.ImageName},
                    {"size", record.ImageSize},
                    {"sha256", record.ImageSha256},
                    {"bytes", record.BytesWritten}});
  }
  TReporter::For(output)->Result(table, {{"devices", std::move(list)}});
}

// Whether the history's kind word names a kind that boots as a scoreboard.
bool BootsAsScoreboard(const std::string& kindName) {
  const std::optional<TDeviceKind> kind = DeviceKindNamed(kindName);
  return kind && FactsOf(*kind).BootsAsScoreboard;
}

// Each device that a flash left in the middle, with its way back.
void NameLeftMidFlash(const std::vector<update::TFlashRecord>& records) {
  for (const update::TFlashRecord& record : update::LeftMidFlash(records)) {
    ReportError(ShownName(record.Device) + ": the flash of " + ShownName(record.ImageName) +
                " started at " + TableTime(record.UnixSeconds) +
                " UTC did not end; the device may hold part of an image; flash it again with: " +
                update::FlashCommand({}) + " " +
                (BootsAsScoreboard(record.Kind) ? "--scoreboard [NAME] " : "") + "--target " +
                ShownName(record.Device));
  }
}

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
    ReportError(ShownPath(path) + " is larger than " +
                std::to_string(update::kMaxHistoryReadBytes / (1024 * 1024)) +
                " MiB; only its latest lines are read");
  }
  if (history->SkippedLines > 0) {
    ReportError(std::to_string(history->SkippedLines) + " line(s) of " + ShownPath(path) +
                " could not be read and are left out");
  }
  std::vector<update::TFlashRecord> latest = update::LatestPerDevice(history->Records);
  if (!targets->empty()) {
    std::vector<update::TAskedDevice> asked;
    for (std::size_t index = 0; index < targets->size(); ++index) {
      asked.push_back(
          {(*targets)[index].Text, request.Targets[index].find(':') != std::string::npos});
    }
    latest = update::RecordsOf(latest, asked);
  }
  if (!request.Output.Json && latest.empty()) {
    if (!path.empty()) {
      PrintProgress(request.Output, "no flash is recorded" +
                                        std::string(targets->empty() ? "" : " for these devices") +
                                        " in " + ShownPath(path));
    }
  } else {
    PrintRecords(request.Output, latest);
  }
  NameLeftMidFlash(latest);
  return kExitSuccess;
}

}  // namespace

void AddHistoryCommand(CLI::App& tool, TCommandLine& line) {
  CLI::App* history = AddSubcommand(
      tool, line, "history",
      "the last flash of each device, as this computer remembers it (the devices cannot tell)", "",
      {"zarvik-fw history", "zarvik-fw history -t 192.168.66.1 --json"},
      {kExitSuccess, kExitBadArguments, kExitHistoryUnreadable});
  AddTargetList(*history, line.History.Targets,
                "only these devices, a.b.c.d[:port]; several may follow one --target",
                [](CLI::Option&, const std::string& word) {
                  throw TRefusal("history: unexpected \"" + word + "\"");
                });
  history->callback([&line] {
    line.History.Output = line.Output;
    line.Run = [](const TCommandLine& chosen) { return RunHistory(chosen.History); };
  });
}

}  // namespace zarvik::cli
