// zarvik-fw: the command-line front end of the updater's core.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>
#include <variant>

#include "arguments.h"
#include "boot_settings.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "zarvik/version.h"

namespace {

using namespace zarvik::cli;

struct TArguments {
  TOutputOptions Output;
  zarvik::TBootSettings Boot = zarvik::DefaultBootSettings();
  int ScanSeconds = 3;
  TFlashRequest Flash;
  std::string ScoreboardName;
  TServiceRequest Reset;
  TServiceRequest Gps;
  bool NoWait = false;
  std::string ImagePath;
  TSealRequest Seal;
};

// On the tool and on every subcommand, so that they may stand anywhere and
// every subcommand's help lists them.
void AddOutputOptions(CLI::App& app, TOutputOptions& output) {
  app.add_flag("--json", output.Json, "results as JSON (schemas in the README)")->group("Output");
  app.add_flag("-v,--verbose", output.Verbose,
               "each datagram sent and received on standard error, with its addresses")
      ->group("Output");
  app.add_flag("-q,--quiet", output.Quiet, "no progress; results and errors only")->group("Output");
}

CLI::Option* AddTimeout(CLI::App& command, int& seconds, const std::string& what) {
  return command.add_option("--timeout", seconds, what)
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
}

CLI::App* AddSubcommand(CLI::App& parent, TArguments& arguments, const std::string& name,
                        const std::string& description) {
  CLI::App* command = parent.add_subcommand(name, description);
  command->footer(kExitCodeHelp);
  AddOutputOptions(*command, arguments.Output);
  return command;
}

// Every option of flash, in one place.
CLI::App* AddFlashCommand(CLI::App& app, TArguments& arguments) {
  TFlashRequest& request = arguments.Flash;
  CLI::App* flash = AddSubcommand(
      app, arguments, "flash",
      "update mode, erase, transfer and restart of each target, several devices at once");
  flash->footer(
      "The update-mode options (--guard1, --guard2, --console-token, --scoreboard-token) "
      "may stand before or after the subcommand; see zarvik-fw --help.\n\n" +
      std::string(kExitCodeHelp));
  flash->add_option("IMAGE", request.ImagePath, "firmware image (*.bin)")->required();
  CLI::Option* target = flash->add_option("-t,--target", request.Targets,
                                          "device address a.b.c.d[:port]; several may follow "
                                          "one --target, and --target may be repeated");
  CLI::Option* all = flash
                         ->add_option_function<std::string>(
                             "--all", [&request](const std::string& kind) { request.All = kind; },
                             "scan as scan does, list, and flash every device of this kind")
                         ->check(CLI::IsMember({"decoders", "scoreboards"}))
                         ->excludes(target);
  flash->add_flag("--yes", request.Yes, "with --all: do not ask before flashing");
  flash
      ->add_option("--scoreboard", arguments.ScoreboardName,
                   "the targets are scoreboards (port 2309 unless given); NAME, if given, "
                   "selects the scoreboard by name")
      ->expected(0, 1)
      ->excludes(all);
  flash->add_option("--parallel", request.Parallel, "devices fed at once (1: one after another)")
      ->capture_default_str()
      ->check(CLI::Range(1, 256));
  AddTimeout(*flash, request.TimeoutSeconds,
             "seconds to wait for each step's answer, and for each block to be accepted");
  return flash;
}

CLI::App* AddResetCommand(CLI::App& app, TArguments& arguments) {
  CLI::App* reset =
      AddSubcommand(app, arguments, "reset", "restart a device and wait until it works again");
  reset->add_option("-t,--target", arguments.Reset.Target, "device address a.b.c.d[:port]")
      ->required();
  AddTimeout(*reset, arguments.Reset.TimeoutSeconds,
             "seconds to wait for the device in working mode");
  reset->add_flag("--no-wait", arguments.NoWait, "send the restart and return at once");
  return reset;
}

CLI::App* AddGpsCommand(CLI::App& app, TArguments& arguments) {
  CLI::App* gps =
      AddSubcommand(app, arguments, "gps-calib", "start a GPS calibration and print its numbers");
  arguments.Gps.TimeoutSeconds = 30;
  gps->add_option("-t,--target", arguments.Gps.Target, "device address a.b.c.d[:port]")->required();
  AddTimeout(*gps, arguments.Gps.TimeoutSeconds, "seconds to wait for the numbers");
  return gps;
}

int BadArguments(const std::string& text) {
  ReportError(text + " (see zarvik-fw --help)");
  return kExitBadArguments;
}

int Run(int argc, char** argv) {
  CLI::App app{
      "zarvik-fw: find, watch, flash and service the devices of a Zarvik kart-timing "
      "installation, and check firmware images.",
      "zarvik-fw"};
  app.footer("Options may stand before or after the subcommand; -t is short for --target.\n\n" +
             std::string(kExitCodeHelp));
  app.set_version_flag("--version", std::string("zarvik-fw ") + zarvik::kVersion);
  app.require_subcommand(1);
  app.fallthrough();
  TArguments arguments;
  AddOutputOptions(app, arguments.Output);
  AddBootOptions(app, arguments.Boot);

  CLI::App* scan =
      AddSubcommand(app, arguments, "scan", "probe the network and list every device heard");
  scan->add_option("--seconds", arguments.ScanSeconds, "how long to listen")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  CLI::App* monitor =
      AddSubcommand(app, arguments, "monitor",
                    "print state reports, GPS numbers and console time requests until Ctrl+C");
  CLI::App* flash = AddFlashCommand(app, arguments);
  CLI::App* reset = AddResetCommand(app, arguments);
  CLI::App* gps = AddGpsCommand(app, arguments);

  CLI::App* image = AddSubcommand(app, arguments, "image", "check or seal a firmware image file");
  image->require_subcommand(1);
  CLI::App* check =
      AddSubcommand(*image, arguments, "check", "size and word CRC; fails unless it is valid");
  check->add_option("FILE", arguments.ImagePath, "image file")->required();
  CLI::App* seal =
      AddSubcommand(*image, arguments, "seal",
                    "append the CRC word (little-endian) so that OUT passes the check");
  seal->add_option("IN", arguments.Seal.InputPath, "image without CRC, a multiple of 4 bytes")
      ->required();
  seal->add_option("OUT", arguments.Seal.OutputPath, "sealed image; never IN itself")->required();
  seal->add_flag("--force", arguments.Seal.Force, "seal IN even if it already passes the check");

  const auto ordered = SubcommandsFirst(app, std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* message = std::get_if<std::string>(&ordered)) {
    return BadArguments(*message);
  }
  try {
    // CLI11 takes the words last to first.
    std::vector<std::string> words = std::get<std::vector<std::string>>(ordered);
    std::reverse(words.begin(), words.end());
    app.parse(words);
  } catch (const CLI::Success& request) {
    // --help and the like: their text on standard output, status 0.
    return app.exit(request);
  } catch (const CLI::ParseError& error) {
    return BadArguments(error.what());
  }
  InstallInterruptHandler();
  const TOutputOptions& output = arguments.Output;
  if (*scan) {
    return RunScan(arguments.ScanSeconds, output);
  }
  if (*monitor) {
    return RunMonitor(output);
  }
  if (*flash) {
    arguments.Flash.Boot = arguments.Boot;
    arguments.Flash.Output = output;
    if (flash->get_option("--scoreboard")->count() > 0) {
      arguments.Flash.ScoreboardName = arguments.ScoreboardName;
    }
    return RunFlash(arguments.Flash);
  }
  if (*reset) {
    arguments.Reset.Wait = !arguments.NoWait;
    arguments.Reset.Output = output;
    return RunReset(arguments.Reset);
  }
  if (*gps) {
    arguments.Gps.Output = output;
    return RunGpsCalib(arguments.Gps);
  }
  if (*check) {
    return RunImageCheck(arguments.ImagePath, output);
  }
  arguments.Seal.Output = output;
  return RunImageSeal(arguments.Seal);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole(argc, argv);
  return Run(argc, argv);
}
