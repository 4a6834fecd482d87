// zarvik-fw: the command-line front end of the updater's core.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"

namespace {

using namespace zarvik::cli;

struct TArguments {
  TBootSettings Boot = DefaultBootSettings();
  int ScanSeconds = 3;
  bool Json = false;
  TFlashRequest Flash;
  std::string ScoreboardName;
  std::string Target;
  int GpsTimeoutSeconds = 30;
  std::string ImagePath;
  std::string SealedPath;
};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

void AddBootOptions(CLI::App& app, TBootSettings& boot) {
  app.add_option("--guard1", boot.GuardWord1, "first guard word of CMD_ENTER_BOOT")
      ->default_str(Hex(boot.GuardWord1))
      ->group("Update mode");
  app.add_option("--guard2", boot.GuardWord2, "second guard word of CMD_ENTER_BOOT")
      ->default_str(Hex(boot.GuardWord2))
      ->group("Update mode");
  app.add_option("--console-token", boot.ConsoleToken, "console boot token (e.g. ab1234)")
      ->capture_default_str()
      ->group("Update mode");
  app.add_option("--scoreboard-token", boot.ScoreboardToken, "scoreboard boot token")
      ->capture_default_str()
      ->group("Update mode");
}

CLI::Option* AddTarget(CLI::App& command, std::string& target) {
  return command.add_option("--target", target, "device address a.b.c.d[:port]")->required();
}

// Every option of flash, in one place.
CLI::App* AddFlashCommand(CLI::App& app, TArguments& arguments, CLI::Option*& scoreboard) {
  TFlashRequest& request = arguments.Flash;
  CLI::App* flash = app.add_subcommand(
      "flash", "update mode, erase, transfer and restart of each target, several devices at once");
  flash->footer(
      "The update-mode options (--guard1, --guard2, --console-token, --scoreboard-token) "
      "may stand before or after the subcommand; see zarvik-fw --help.\n\n" +
      std::string(kExitCodeHelp));
  flash->add_option("IMAGE", request.ImagePath, "firmware image (*.bin)")->required();
  CLI::Option* target = flash
                            ->add_option("--target", request.Targets,
                                         "device address a.b.c.d[:port]; repeat "
                                         "for several devices")
                            ->allow_extra_args(false);
  CLI::Option* all = flash
                         ->add_option_function<std::string>(
                             "--all", [&request](const std::string& kind) { request.All = kind; },
                             "scan as scan does, list, and flash every device of this kind")
                         ->check(CLI::IsMember({"decoders", "scoreboards"}))
                         ->excludes(target);
  flash->add_flag("--yes", request.Yes, "with --all: do not ask before flashing");
  scoreboard =
      flash
          ->add_option("--scoreboard", arguments.ScoreboardName,
                       "the targets are scoreboards (port 2309 unless given); NAME, if given, "
                       "selects the scoreboard by name")
          ->expected(0, 1)
          ->excludes(all);
  flash->add_option("--parallel", request.Parallel, "devices fed at once (1: one after another)")
      ->capture_default_str()
      ->check(CLI::Range(1, 256));
  flash
      ->add_option("--timeout", request.TimeoutSeconds,
                   "seconds to wait for each step's answer, and for each block to be accepted")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  flash->add_flag("--json", request.Json, "one JSON object a line for each event, then a summary");
  return flash;
}

int Run(int argc, char** argv) {
  CLI::App app{
      "zarvik-fw: find, watch, flash and service the devices of a Zarviko kart-timing "
      "network, and check firmware images."};
  app.footer(kExitCodeHelp);
  app.require_subcommand(1);
  app.fallthrough();
  TArguments arguments;
  AddBootOptions(app, arguments.Boot);

  CLI::App* scan = app.add_subcommand("scan", "probe the network and list every device heard");
  scan->add_option("--seconds", arguments.ScanSeconds, "how long to listen")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  scan->add_flag("--json", arguments.Json, "one JSON object instead of the table");

  CLI::App* monitor = app.add_subcommand(
      "monitor", "print state reports, GPS numbers and console time requests until Ctrl+C");
  monitor->add_flag("--json", arguments.Json, "one JSON object a line");

  CLI::Option* scoreboard = nullptr;
  CLI::App* flash = AddFlashCommand(app, arguments, scoreboard);

  CLI::App* reset = app.add_subcommand("reset", "restart a device");
  AddTarget(*reset, arguments.Target);

  CLI::App* gps = app.add_subcommand("gps-calib", "start a GPS calibration and print its numbers");
  AddTarget(*gps, arguments.Target);
  gps->add_option("--timeout", arguments.GpsTimeoutSeconds, "seconds to wait for the numbers")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));

  CLI::App* image = app.add_subcommand("image", "check or seal a firmware image file");
  image->require_subcommand(1);
  CLI::App* check = image->add_subcommand("check", "size and word CRC; fails unless it is valid");
  check->add_option("FILE", arguments.ImagePath, "image file")->required();
  CLI::App* seal = image->add_subcommand(
      "seal", "append the CRC word (little-endian) so that OUT passes the check");
  seal->add_option("IN", arguments.ImagePath, "image without CRC, a multiple of 4 bytes")
      ->required();
  seal->add_option("OUT", arguments.SealedPath, "sealed image")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error);
    return status == 0 ? kExitSuccess : kExitBadArguments;
  }
  for (const std::string* token : {&arguments.Boot.ConsoleToken, &arguments.Boot.ScoreboardToken}) {
    if (!IsBootToken(*token)) {
      ReportError("a boot token is two lower-case letters and four digits: \"" + *token + "\"");
      return kExitBadArguments;
    }
  }

  InstallInterruptHandler();
  if (*scan) {
    return RunScan(arguments.ScanSeconds, arguments.Json);
  }
  if (*monitor) {
    return RunMonitor(arguments.Json);
  }
  if (*flash) {
    arguments.Flash.Boot = arguments.Boot;
    if (scoreboard->count() > 0) {
      arguments.Flash.ScoreboardName = arguments.ScoreboardName;
    }
    return RunFlash(arguments.Flash);
  }
  if (*reset) {
    return RunReset(arguments.Target);
  }
  if (*gps) {
    return RunGpsCalib(arguments.Target, arguments.GpsTimeoutSeconds);
  }
  if (*check) {
    return RunImageCheck(arguments.ImagePath);
  }
  return RunImageSeal(arguments.ImagePath, arguments.SealedPath);
}

}  // namespace

int main(int argc, char** argv) {
  return Run(argc, argv);
}
