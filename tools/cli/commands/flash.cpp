// flash: update mode, erase, transfer, restart and back to working mode, for
// every target at once (at most --parallel at a time), from the given
// addresses or from a scan.
#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "device_state.h"
#include "exit_codes.h"
#include "flash_summary.h"
#include "image_files.h"
#include "interfaces.h"
#include "open_tool_host.h"
#include "output.h"
#include "reporter.h"
#include "targets.h"
#include "zarvik/host/discovery.h"
#include "zarvik/protocol/device_kind.h"
#include "zarvik/protocol/target.h"
#include "zarvik/protocol/texts.h"
#include "zarvik/service/flash_run.h"
#include "zarvik/service/flash_targets_chosen.h"
#include "zarvik/update/batch_settings.h"
#include "zarvik/update/boot.h"
#include "zarvik/update/image.h"
#include "zarvik/update/update_batch.h"

namespace zarvik::cli {
namespace {

namespace update = zarvik::update;

// Why a flash has no targets, in the technician's words.
void TellNoTargets(const service::TNoTargets& none, const std::string& kinds) {
  switch (none.Fault) {
    case service::TTargetFault::Unread:
      ReportError("not a device address: \"" + none.Text + "\"");
      return;
    case service::TTargetFault::Repeated:
      ReportError(none.Text + " is given twice");
      return;
    case service::TTargetFault::NoneAnswered:
      ReportError("no " + kinds.substr(0, kinds.size() - 1) + " answered");
      return;
    case service::TTargetFault::Interrupted:
      ReportError("interrupted");
      return;
  }
}

// --all's choices: "decoders", "scoreboards", each kind that takes an image.
std::vector<std::string> ImageKindsWords() {
  std::vector<std::string> words;
  for (const TDeviceKindFacts& kind : AllKinds()) {
    if (kind.TakesImage) {
      words.push_back(std::string(kind.Name) + "s");
    }
  }
  return words;
}

// "3 decoders", "1 decoder".
std::string Count(std::size_t count, const std::string& kinds) {
  return std::to_string(count) + " " + (count == 1 ? kinds.substr(0, kinds.size() - 1) : kinds);
}

void ListFound(const std::vector<TSighting>& found, const std::string& kinds) {
  fmt::print(stderr, "found {}:\n", Count(found.size(), kinds));
  for (const TSighting& device : found) {
    std::string line = "  " + device.Address.Text() + "  " + DescribeState(device.StateWord);
    if (device.Name) {
      line += "  \"" + EscapeForTerminal(*device.Name) + "\"";
    }
    fmt::print(stderr, "{}\n", line);
  }
}

// Ctrl+C at the question ends the process at once: nothing has been sent.
bool Confirmed(std::size_t count, const std::string& kinds, const std::string& image) {
  fmt::print(stderr, "flash {} into {} {}? [y/N] ", image, count == 1 ? "this" : "these",
             Count(count, kinds));
  std::fflush(stderr);
  std::signal(SIGINT, SIG_DFL);
  char answer[16] = {};
  const bool read = std::fgets(answer, sizeof answer, stdin) != nullptr;
  InstallInterruptHandler();
  return read && (answer[0] == 'y' || answer[0] == 'Y');
}

// The devices of the kind asked for, in the order of the dotted numbers, as
// they are listed and flashed.
std::optional<std::vector<update::TUpdateTarget>> DiscoveredTargets(TLinkHost& host,
                                                                    const TFlashRequest& request) {
  const std::string& kinds = *request.All;
  // The choice's check lets through only a kind's word.
  const auto found =
      service::DiscoveredOfKind(host, *DeviceKindNamed(kinds.substr(0, kinds.size() - 1)));
  if (const auto* none = std::get_if<service::TNoTargets>(&found)) {
    if (none->Fault == service::TTargetFault::NoneAnswered) {
      ListFound({}, kinds);
    }
    TellNoTargets(*none, kinds);
    return std::nullopt;
  }
  const auto& sightings = std::get<std::vector<TSighting>>(found);
  ListFound(sightings, kinds);
  if (!request.Yes && !Confirmed(sightings.size(), kinds, request.ImagePath)) {
    fmt::print(stderr, "nothing flashed\n");
    return std::vector<update::TUpdateTarget>{};
  }
  service::TSightedTargets sighted = service::SightedTargets(host, sightings, request.Boot);
  for (const std::string& text : sighted.Unread) {
    TellNoTargets({service::TTargetFault::Unread, text}, kinds);
  }
  return std::move(sighted.Targets);
}

std::optional<std::vector<update::TUpdateTarget>> GivenTargets(TLinkHost& host,
                                                               const TFlashRequest& request,
                                                               const std::vector<TTarget>& parsed) {
  std::optional<std::string> bootText;
  if (request.ScoreboardName) {
    bootText = update::ScoreboardBootText(vcl::FromUtf8(*request.ScoreboardName), request.Boot)
                   .value_or(std::string());
  }
  std::vector<std::string> texts;
  for (const TTarget& target : parsed) {
    texts.push_back(target.Text);
  }
  auto given = service::GivenTargets(host, texts, bootText);
  if (const auto* none = std::get_if<service::TNoTargets>(&given)) {
    TellNoTargets(*none, "");
    return std::nullopt;
  }
  return std::get<std::vector<update::TUpdateTarget>>(std::move(given));
}

int RunFlash(const TFlashRequest& request) {
  if (request.Targets.empty() && !request.All) {
    ReportError("name the devices with --target, or flash every one of a kind with --all");
    return kExitBadArguments;
  }
  if (request.All && !request.Yes && !IsTerminal(stdin)) {
    ReportError("--all without a terminal needs --yes");
    return kExitBadArguments;
  }
  const std::optional<std::vector<TTarget>> parsed =
      ParseTargets(request.Targets, request.ScoreboardName.has_value());
  if (!parsed) {
    return kExitBadArguments;
  }
  if (request.ScoreboardName &&
      !update::ScoreboardBootText(vcl::FromUtf8(*request.ScoreboardName), request.Boot)) {
    ReportError(
        "the scoreboard name is longer than 40 bytes in Windows-1251 or has a character "
        "outside it");
    return kExitBadArguments;
  }
  update::TFirmwareImage image;
  if (const int status = LoadImageForTool(request.ImagePath, image); status != kExitSuccess) {
    return status;
  }

  const std::optional<std::vector<std::uint32_t>> chosen = ChosenInterfaces(request.Interfaces);
  if (!chosen) {
    return kExitBadArguments;
  }
  const std::unique_ptr<service::TToolHost> link = OpenToolHost(request.Output, *chosen);
  if (!link) {
    return kExitPortInUse;
  }
  TLinkHost& host = link->Host();
  const std::optional<std::vector<update::TUpdateTarget>> targets =
      request.All ? DiscoveredTargets(host, request) : GivenTargets(host, request, *parsed);
  if (!targets) {
    if (Interrupted()) {
      return kExitInterrupted;
    }
    return request.All ? kExitNoAnswer : kExitBadArguments;
  }
  if (targets->empty()) {
    return kExitSuccess;
  }
  update::TUpdateSettings settings =
      update::BatchSettings(image, request.Boot, std::int64_t{request.TimeoutSeconds} * 1'000'000);
  settings.Parallel = request.Parallel;
  settings.OneOfEachKindFirst = request.Canary;
  settings.MaxFailures = request.MaxFailures;
  const std::unique_ptr<TReporter> reporter = TReporter::For(request.Output);
  reporter->SetImagePath(request.ImagePath);
  const std::u8string name = PathOf(request.ImagePath).filename().u8string();
  service::TFlashRun run(
      host, *targets, settings, *reporter, std::string(name.begin(), name.end()),
      [](const std::string& warning) { ReportError(warning); }, LastSocketError);
  reporter->SetDevices(run.Devices());
  run.RunToEnd([&reporter] { reporter->Refresh(); });
  reporter->Finish();
  return SummarizeFlash(*reporter, run.Rows(), run.Interrupted());
}

// The first word of a target list that is no address, and an optional NAME
// where the IMAGE has none, is the IMAGE; a second IMAGE is one too many,
// named as it stands second in the words.
void GiveToImage(CLI::App& flash, CLI::Option& image, const CLI::Option& before,
                 TFlashRequest& request, const std::string& word) {
  if (image.count() > 0) {
    const std::vector<CLI::Option*> order = flash.parse_order();
    const bool imageLater = std::find(order.begin(), order.end(), &image) >
                            std::find(order.begin(), order.end(), &before);
    throw TRefusal("flash: unexpected \"" + (imageLater ? image.results().front() : word) + "\"");
  }
  image.add_result(word);
  request.ImagePath = word;
}

}  // namespace

void AddFlashCommand(CLI::App& tool, TCommandLine& line) {
  TFlashRequest& request = line.Flash;
  CLI::App* flash = AddSubcommand(
      tool, line, "flash",
      "update mode, erase, transfer and restart of each target, several devices at once",
      "The update-mode options (--guard1, --guard2, --console-token, --scoreboard-token) "
      "may stand before or after the subcommand; see zarvik-fw --help.\n"
      "--target defaults to ZARVIK_FW_TARGET (addresses apart by spaces), --interface to "
      "ZARVIK_FW_INTERFACE (a comma list), --timeout to ZARVIK_FW_TIMEOUT.",
      {"zarvik-fw flash decoder-2.1.bin --target 192.168.66.1",
       "zarvik-fw flash decoder-2.1.bin -t 192.168.66.11 192.168.66.12 --canary",
       "zarvik-fw flash board-1.4.bin --scoreboard Finish -t 192.168.66.40",
       "zarvik-fw flash decoder-2.1.bin --all decoders --yes --json"},
      {kExitSuccess, kExitBadArguments, kExitBadImage, kExitNoAnswer, kExitBlockRefused,
       kExitLinkTimeout, kExitPortInUse, kExitSendFailed, kExitInterrupted});
  // What a list or a NAME gives the IMAGE is set by hand too: its callback may have run.
  CLI::Option* image =
      flash->add_option("IMAGE", request.ImagePath, "firmware image (*.bin)")->required();
  CLI::Option* targets = AddTargetList(
      *flash, request.Targets,
      "device address a.b.c.d[:port]; several may follow one --target, and --target may be "
      "repeated",
      [flash, image, &request](CLI::Option& list, const std::string& word) {
        GiveToImage(*flash, *image, list, request, word);
      });
  CLI::Option* scoreboard = flash->add_option(
      "--scoreboard",
      "the targets are scoreboards (port 2309 unless given); NAME, if given, selects the "
      "scoreboard by name (NAME only where it cannot be the IMAGE)");
  scoreboard->type_name("TEXT")->expected(0, 1);
  scoreboard->each([flash, image, scoreboard, &request](const std::string& name) {
    const bool isImage = image->count() == 0;
    if (isImage) {
      GiveToImage(*flash, *image, *scoreboard, request, name);
    }
    request.ScoreboardName = isImage ? "" : name;
  });
  flash
      ->add_option_function<std::string>(
          "--all", [&request](const std::string& kind) { request.All = kind; },
          "scan as scan does, list, and flash every device of this kind")
      ->check(OneOf(ImageKindsWords()));
  flash->add_flag("--yes", request.Yes, "with --all: do not ask before flashing")
      ->disable_flag_override();
  flash->add_option("--parallel", request.Parallel, "devices fed at once (1: one after another)")
      ->capture_default_str()
      ->check(WholeNumber(1, 256));
  flash
      ->add_flag("--canary", request.Canary,
                 "one device of each kind first; the rest only once it is back in working mode, "
                 "none if it fails")
      ->disable_flag_override();
  flash
      ->add_option("--max-failures", request.MaxFailures,
                   "start no further device after this many have failed")
      ->check(WholeNumber(1, 256));
  AddInterfaceOption(*flash, request.Interfaces);
  AddTimeout(*flash, request.TimeoutSeconds,
             "seconds to wait for each step's answer, for each block to be accepted, and "
             "through a silence of the device during the transfer");
  flash->callback([&line, flash, targets, image, scoreboard] {
    // A last address after a list of them is one more target, not the IMAGE.
    const std::vector<CLI::Option*> order = flash->parse_order();
    const auto imageAt = std::find(order.begin(), order.end(), image);
    if (imageAt != order.begin() && imageAt != order.end() && *std::prev(imageAt) == targets &&
        LooksLikeAddress(line.Flash.ImagePath)) {
      throw TRefusal("flash: IMAGE is missing");
    }
    // CLI11 checks no value of a bare --scoreboard.
    if (scoreboard->count() > 0 && !line.Flash.ScoreboardName) {
      line.Flash.ScoreboardName = "";
    }
    // Not CLI11's envname: a default would exclude --all.
    const char* variable = std::getenv(kTargetVariable);
    if (line.Flash.Targets.empty() && !line.Flash.All && variable != nullptr) {
      std::istringstream words(variable);
      for (std::string word; words >> word;) {
        line.Flash.Targets.push_back(word);
      }
    }
    InterfacesFromVariable(line.Flash.Interfaces);
    line.Flash.Boot = line.Boot;
    line.Flash.Output = line.Output;
    line.Run = [](const TCommandLine& chosen) { return RunFlash(chosen.Flash); };
  });
}

}  // namespace zarvik::cli
