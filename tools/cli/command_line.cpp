#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "arguments.h"
#include "boot_settings.h"
#include "exit_codes.h"
#include "zarvik/version.h"

namespace zarvik::cli {
namespace {

// What the parser fills in, as the options name it.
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
  THistoryRequest History;
};

// A whole number from `least` to `most`, refused in the tool's own words.
CLI::Validator WholeNumber(int least, int most) {
  return CLI::Validator(
      [least, most](std::string& text) -> std::string {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc{} && end == text.data() + text.size() && value >= least &&
            value <= most) {
          return {};
        }
        return "\"" + text + "\" is not a whole number from " + std::to_string(least) + " to " +
               std::to_string(most);
      },
      std::to_string(least) + "-" + std::to_string(most));
}

// A guard word: 32 bits, decimal or 0x-hexadecimal as the parser reads it.
CLI::Validator GuardWord() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x';
        std::uint64_t value = 0;
        const char* first = text.data() + (hexadecimal ? 2 : 0);
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(first, last, value, hexadecimal ? 16 : 10);
        // The parser would read a leading zero as octal.
        const bool octal = !hexadecimal && text.size() > 1 && text[0] == '0';
        if (error == std::errc{} && end == last && value <= 0xFFFFFFFFu && !octal) {
          return {};
        }
        return "\"" + text + "\" is not a 32-bit word (decimal, or hexadecimal as 0x5A5A0F0F)";
      },
      "");
}

// One of `names`, with the nearest named when it is a slip.
CLI::Validator OneOf(std::vector<std::string> names) {
  const std::string list = names.front() + " nor " + names.back();
  return CLI::Validator(
      [names, list](std::string& text) -> std::string {
        if (std::find(names.begin(), names.end(), text) != names.end()) {
          return {};
        }
        const std::string nearest = NearestName(text, names);
        return "\"" + text + "\" is neither " + list +
               (nearest.empty() ? "" : "; did you mean " + nearest + "?");
      },
      names.front() + " or " + names.back());
}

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
      ->check(WholeNumber(1, 3600));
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
  flash->add_option("-t,--target", request.Targets,
                    "device address a.b.c.d[:port]; several may follow "
                    "one --target, and --target may be repeated");
  flash
      ->add_option_function<std::string>(
          "--all", [&request](const std::string& kind) { request.All = kind; },
          "scan as scan does, list, and flash every device of this kind")
      ->check(OneOf({"decoders", "scoreboards"}));
  flash->add_flag("--yes", request.Yes, "with --all: do not ask before flashing");
  flash
      ->add_option("--scoreboard", arguments.ScoreboardName,
                   "the targets are scoreboards (port 2309 unless given); NAME, if given, "
                   "selects the scoreboard by name (NAME only where it cannot be the IMAGE)")
      ->expected(0, 1);
  flash->add_option("--parallel", request.Parallel, "devices fed at once (1: one after another)")
      ->capture_default_str()
      ->check(WholeNumber(1, 256));
  AddTimeout(*flash, request.TimeoutSeconds,
             "seconds to wait for each step's answer, for each block to be accepted, and "
             "through a silence of the device during the transfer");
  return flash;
}

CLI::App* AddResetCommand(CLI::App& app, TArguments& arguments) {
  CLI::App* reset =
      AddSubcommand(app, arguments, "reset", "restart a device and wait until it works again");
  reset->add_option("-t,--target", arguments.Reset.Target, "device address a.b.c.d[:port]");
  AddTimeout(*reset, arguments.Reset.TimeoutSeconds,
             "seconds to wait for the device in working mode");
  reset->add_flag("--no-wait", arguments.NoWait, "send the restart and return at once");
  return reset;
}

CLI::App* AddGpsCommand(CLI::App& app, TArguments& arguments) {
  CLI::App* gps =
      AddSubcommand(app, arguments, "gps-calib", "start a GPS calibration and print its numbers");
  arguments.Gps.TimeoutSeconds = 30;
  gps->add_option("-t,--target", arguments.Gps.Target, "device address a.b.c.d[:port]");
  AddTimeout(*gps, arguments.Gps.TimeoutSeconds, "seconds to wait for the numbers");
  return gps;
}

CLI::App* AddHistoryCommand(CLI::App& app, TArguments& arguments) {
  CLI::App* history = AddSubcommand(
      app, arguments, "history",
      "the last flash of each device, as this computer remembers it (the devices cannot tell)");
  history->add_option("-t,--target", arguments.History.Targets,
                      "only these devices, a.b.c.d[:port]; several may follow one --target");
  return history;
}

// Options that exclude each other, or one that the subcommand cannot do without.
std::string Conflict(const CLI::App& app, const TArguments& arguments) {
  if (arguments.Output.Quiet && arguments.Output.Verbose) {
    return "--quiet and --verbose exclude each other";
  }
  const CLI::App* flash = app.get_subcommand("flash");
  if (*flash && flash->get_option("--all")->count() > 0) {
    if (!arguments.Flash.Targets.empty()) {
      return "--all and --target exclude each other: flash the devices named, or every one of "
             "a kind";
    }
    if (flash->get_option("--scoreboard")->count() > 0) {
      return "--all and --scoreboard exclude each other: --all scoreboards flashes each "
             "scoreboard by the name it answers with";
    }
  }
  for (const char* name : {"reset", "gps-calib"}) {
    const CLI::App* command = app.get_subcommand(name);
    if (*command && command->get_option("--target")->count() == 0) {
      return std::string(name) + ": name the device with --target";
    }
  }
  return {};
}

struct TSubcommands {
  CLI::App* Scan = nullptr;
  CLI::App* Monitor = nullptr;
  CLI::App* Flash = nullptr;
  CLI::App* Reset = nullptr;
  CLI::App* Gps = nullptr;
  CLI::App* Check = nullptr;
  CLI::App* Seal = nullptr;
  CLI::App* History = nullptr;
};

// The operands are marked required for the help's sake: CanonicalArguments
// has said already, in its own words, when one is missing.
TSubcommands DefineCommandLine(CLI::App& app, TArguments& arguments) {
  app.footer("Options may stand before or after the subcommand; -t is short for --target.\n\n" +
             std::string(kExitCodeHelp));
  app.set_version_flag("--version", std::string("zarvik-fw ") + zarvik::kVersion);
  app.require_subcommand(1);
  app.fallthrough();
  AddOutputOptions(app, arguments.Output);
  AddBootOptions(app, arguments.Boot);
  for (const char* guard : {"--guard1", "--guard2"}) {
    app.get_option(guard)->check(GuardWord());
  }

  TSubcommands commands;
  commands.Scan =
      AddSubcommand(app, arguments, "scan", "probe the network and list every device heard");
  commands.Scan->add_option("--seconds", arguments.ScanSeconds, "how long to listen")
      ->capture_default_str()
      ->check(WholeNumber(1, 3600));
  commands.Monitor =
      AddSubcommand(app, arguments, "monitor",
                    "print state reports, GPS numbers and console time requests until Ctrl+C");
  commands.Flash = AddFlashCommand(app, arguments);
  commands.Reset = AddResetCommand(app, arguments);
  commands.Gps = AddGpsCommand(app, arguments);

  CLI::App* image = AddSubcommand(app, arguments, "image", "check or seal a firmware image file");
  image->require_subcommand(1);
  commands.Check =
      AddSubcommand(*image, arguments, "check", "size and word CRC; fails unless it is valid");
  commands.Check->add_option("FILE", arguments.ImagePath, "image file")->required();
  commands.Seal = AddSubcommand(*image, arguments, "seal",
                                "append the CRC word (little-endian) so that OUT passes the check");
  commands.Seal
      ->add_option("IN", arguments.Seal.InputPath, "image without CRC, a multiple of 4 bytes")
      ->required();
  commands.Seal->add_option("OUT", arguments.Seal.OutputPath, "sealed image; never IN itself")
      ->required();
  commands.Seal->add_flag("--force", arguments.Seal.Force,
                          "seal IN even if it already passes the check");

  commands.History = AddHistoryCommand(app, arguments);

  return commands;
}

// The parsed options as the subcommand that was chosen takes them.
TCommandLine Chosen(const TSubcommands& commands, TArguments& arguments) {
  TCommandLine line;
  line.Output = arguments.Output;
  line.ScanSeconds = arguments.ScanSeconds;
  line.Flash = arguments.Flash;
  line.Flash.Boot = arguments.Boot;
  line.Flash.Output = arguments.Output;
  if (commands.Flash->get_option("--scoreboard")->count() > 0) {
    line.Flash.ScoreboardName = arguments.ScoreboardName;
  }
  line.Reset = arguments.Reset;
  line.Reset.Wait = !arguments.NoWait;
  line.Reset.Output = arguments.Output;
  line.Gps = arguments.Gps;
  line.Gps.Output = arguments.Output;
  line.ImagePath = arguments.ImagePath;
  line.Seal = arguments.Seal;
  line.Seal.Output = arguments.Output;
  line.History = arguments.History;
  line.History.Output = arguments.Output;
  const std::pair<CLI::App*, TCommand> choices[] = {
      {commands.Scan, TCommand::Scan},      {commands.Monitor, TCommand::Monitor},
      {commands.Flash, TCommand::Flash},    {commands.Reset, TCommand::Reset},
      {commands.Gps, TCommand::GpsCalib},   {commands.Check, TCommand::ImageCheck},
      {commands.Seal, TCommand::ImageSeal}, {commands.History, TCommand::History},
  };
  for (const auto& [command, name] : choices) {
    if (*command) {
      line.Command = name;
    }
  }
  return line;
}

// The tool's parser, with `arguments` as the place its options fill in.
class TToolParser {
 public:
  TToolParser()
      : FApp(
            "zarvik-fw: find, watch, flash and service the devices of a Zarvik kart-timing "
            "installation, and check firmware images.",
            "zarvik-fw"),
        FCommands(DefineCommandLine(FApp, FArguments)) {}

  CLI::App& App() { return FApp; }
  TArguments& Arguments() { return FArguments; }
  const TSubcommands& Commands() const { return FCommands; }

 private:
  CLI::App FApp;
  TArguments FArguments;
  TSubcommands FCommands;
};

}  // namespace

std::variant<std::vector<std::string>, std::string> CanonicalCommandLine(
    const std::vector<std::string>& arguments) {
  TToolParser parser;
  return CanonicalArguments(parser.App(), arguments);
}

std::variant<TCommandLine, TCommandLineText, TBadArguments> ParseCommandLine(
    const std::vector<std::string>& arguments) {
  TToolParser parser;
  CLI::App& app = parser.App();
  const auto ordered = CanonicalArguments(app, arguments);
  if (const auto* message = std::get_if<std::string>(&ordered)) {
    return TBadArguments{*message};
  }
  try {
    // CLI11 takes the words last to first.
    std::vector<std::string> words = std::get<std::vector<std::string>>(ordered);
    std::reverse(words.begin(), words.end());
    app.parse(words);
  } catch (const CLI::Success& request) {
    std::ostringstream text;
    std::ostringstream errors;
    app.exit(request, text, errors);
    return TCommandLineText{text.str()};
  } catch (const CLI::ParseError& error) {
    return TBadArguments{error.what()};
  }
  if (std::string conflict = Conflict(app, parser.Arguments()); !conflict.empty()) {
    return TBadArguments{std::move(conflict)};
  }
  return Chosen(parser.Commands(), parser.Arguments());
}

}  // namespace zarvik::cli
