#include "command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <sstream>

#include "boot_options.h"
#include "commands/commands.h"
#include "exit_codes.h"
#include "output.h"
#include "zarvik/version.h"

namespace zarvik::cli {
namespace {

// A guard word: 32 bits, decimal or 0x-hexadecimal as the parser reads it.
CLI::Validator GuardWord() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // `| 0x20` folds X to x. A bare "0x" is too short to count as hexadecimal; it is read as
        // decimal, stops at the x and is refused.
        const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x';
        // Wider than the word itself, so 0x100000000 is read in full as 4294967296 and then fails
        // the bound below. Being unsigned, it also makes from_chars refuse a minus sign.
        std::uint64_t value = 0;
        const char* first = text.data() + (hexadecimal ? 2 : 0);
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(first, last, value, hexadecimal ? 16 : 10);
        // The parser would read a leading zero as octal.
        const bool octal = !hexadecimal && text.size() > 1 && text[0] == '0';
        // A single "0" is accepted, since the octal test needs at least two characters; "010" is
        // refused.
        if (error == std::errc{} && end == last && value <= 0xFFFFFFFFu && !octal) {
          return {};
        }
        return "\"" + text + "\" is not a 32-bit word (decimal, or hexadecimal as 0x5A5A0F0F)";
      },
      "");
}

// The tool and its subcommands, the tool first.
std::vector<CLI::App*> Levels(CLI::App& app) {
  std::vector<CLI::App*> levels{&app};
  for (CLI::App* subcommand : app.get_subcommands({})) {
    const std::vector<CLI::App*> below = Levels(*subcommand);
    levels.insert(levels.end(), below.begin(), below.end());
  }
  return levels;
}

// The subcommands chosen, the tool first.
std::vector<const CLI::App*> Chosen(const CLI::App& app) {
  std::vector<const CLI::App*> path{&app};
  while (!path.back()->get_subcommands().empty()) {
    path.push_back(path.back()->get_subcommands().front());
  }
  return path;
}

// "flash", "image check": the subcommands chosen, as the messages name them.
std::string CommandName(const std::vector<const CLI::App*>& path) {
  std::string name;
  for (std::size_t index = 1; index < path.size(); ++index) {
    name += (name.empty() ? "" : " ") + path[index]->get_name();
  }
  return name;
}

std::string Listed(const std::vector<std::string>& names) {
  return fmt::format("{}", fmt::join(names, ", "));
}

std::string NoSubcommandGiven(const std::vector<const CLI::App*>& path,
                              const std::vector<std::string>& names) {
  return (path.size() > 1 ? CommandName(path) + ": " : "") +
         "no subcommand given (one of: " + Listed(names) + ")";
}

std::vector<std::string> SubcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* subcommand : app.get_subcommands({})) {
    names.push_back(subcommand->get_name());
  }
  return names;
}

// An option's first name as the messages spell it.
std::string Spelling(const CLI::Option& option) {
  return option.get_lnames().empty() ? "-" + option.get_snames().front()
                                     : "--" + option.get_lnames().front();
}

// The help as it was before CLI11 knew the exclusions: each is told in the
// option's description or by the refusal.
class THelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string text = CLI::Formatter::make_option_opts(option);
    return text.substr(0, text.find(" " + get_label("Excludes") + ":"));
  }
};

// The parser of the tool. CLI11 reads a subcommand's options after its name
// only; so that they may stand before it too, each is also an option of the
// tool, hidden, whose values go to the subcommand chosen, ahead of those it
// was given after its name.
class TToolParser {
 public:
  TToolParser();
  std::variant<TCommandLine, TCommandLineText, TBadArguments> Parse(
      const std::vector<std::string>& arguments);

 private:
  void AddToolOptions();
  void AddStandIns();
  bool HandOn(const std::string& name, const CLI::results_t& values);
  void ExcludeEachOther(const std::string& first, const std::string& second, const std::string& why,
                        bool acrossLevels);
  std::string Owners(const std::string& name) const;
  std::string Worded(const CLI::ParseError& error);
  std::string UnknownWord(const std::string& word);
  bool AfterOperandMark(const std::string& word) const;
  std::string Typed(const CLI::Option& option) const;
  std::vector<std::string> VisibleLongNames() const;
  std::string HelpCommand() const;

  CLI::App FApp;
  TCommandLine FLine;
  std::vector<std::string> FArguments;
  // Options given before a subcommand that does not take them.
  std::string FMisplaced;
  // The words for a pair of options that exclude each other.
  std::map<std::pair<std::string, std::string>, std::string> FExclusions;
};

TToolParser::TToolParser()
    : FApp(
          "zarvik-fw: find, watch, flash and service the devices of a Zarvik kart-timing "
          "installation, and check firmware images.",
          "zarvik-fw") {
  // Inherited by the subcommands.
  FApp.fallthrough();
  FApp.formatter(std::make_shared<THelpFormatter>());
  AddScanCommand(FApp, FLine);
  AddMonitorCommand(FApp, FLine);
  AddFlashCommand(FApp, FLine);
  AddResetCommand(FApp, FLine);
  AddGpsCalibCommand(FApp, FLine);
  AddImageCommand(FApp, FLine);
  AddHistoryCommand(FApp, FLine);
  AddStandIns();
  // After the stand-ins, so that their hidden group leaves no gap in the help.
  AddToolOptions();
  ExcludeEachOther("--quiet", "--verbose", "", true);
  ExcludeEachOther("--all", "--target", ": flash the devices named, or every one of a kind", false);
  ExcludeEachOther("--all", "--scoreboard",
                   ": --all scoreboards flashes each scoreboard by the name it answers with",
                   false);
}

void TToolParser::AddToolOptions() {
  FApp.footer("Options may stand before or after the subcommand; -t is short for --target.\n\n" +
              ExitCodeHelp());
  FApp.set_version_flag("--version", std::string("zarvik-fw ") + zarvik::kVersion);
  FApp.require_subcommand(1);
  AddOutputOptions(FApp, FLine.Output);
  AddBootOptions(FApp, FLine.Boot);
  for (const char* guard : {"--guard1", "--guard2"}) {
    FApp.get_option(guard)->check(GuardWord());
  }
}

void TToolParser::AddStandIns() {
  std::set<std::string> known;
  for (const CLI::Option* option : FApp.get_options()) {
    known.insert(Spelling(*option));
  }
  for (const CLI::App* level : Levels(FApp)) {
    for (const CLI::Option* option : level->get_options()) {
      // The output options are the tool's own as well.
      if (option->get_positional() || option->get_group() == "Output" ||
          !known.insert(Spelling(*option)).second) {
        continue;
      }
      const std::string name = Spelling(*option);
      std::string names;
      for (const std::string& shortName : option->get_snames()) {
        names += "-" + shortName + ",";
      }
      for (const std::string& longName : option->get_lnames()) {
        names += "--" + longName + ",";
      }
      names.pop_back();
      FApp.add_option(names,
                      [this, name](const CLI::results_t& values) { return HandOn(name, values); })
          ->expected(option->get_items_expected_min(), option->get_items_expected_max())
          ->allow_extra_args(option->get_allow_extra_args())
          ->group("");
    }
  }
}

// The stand-in's values to the subcommand's own option, ahead of its own.
bool TToolParser::HandOn(const std::string& name, const CLI::results_t& values) {
  const std::vector<const CLI::App*> path = Chosen(FApp);
  CLI::Option* own =
      path.size() > 1 ? const_cast<CLI::App*>(path.back())->get_option_no_throw(name) : nullptr;
  if (own == nullptr) {
    const std::string typed = Typed(*FApp.get_option(name));
    FMisplaced = path.size() > 1
                     ? CommandName(path) + " has no option " + typed + " (" + Owners(name) + ")"
                     : typed + " needs its subcommand (" + Owners(name) + ")";
    return true;
  }
  const std::size_t most = own->get_items_expected_max();
  if (most == 0) {
    // A flag, which CLI11 counts.
    own->add_result(CLI::results_t(values.size(), "true"));
    return true;
  }
  if (values.size() + own->count() > most) {
    FMisplaced =
        CommandName(path) + ": unexpected \"" + values[std::min(most, values.size() - 1)] + "\"";
    return true;
  }
  const CLI::results_t after = own->results();
  own->clear();
  own->add_result(values);
  own->add_result(after);
  return true;
}

std::string TToolParser::Owners(const std::string& name) const {
  std::vector<std::string> owners;
  for (CLI::App* level : Levels(const_cast<CLI::App&>(FApp))) {
    if (level->get_parent() != nullptr && level->get_option_no_throw(name) != nullptr) {
      owners.push_back(level->get_name());
    }
  }
  return "it is an option of " + Listed(owners);
}

// Across levels a quiet tool excludes a verbose subcommand too; a stand-in
// hands its values to the subcommand, where its own options exclude each other.
void TToolParser::ExcludeEachOther(const std::string& first, const std::string& second,
                                   const std::string& why, bool acrossLevels) {
  std::vector<std::pair<CLI::App*, CLI::Option*>> firsts;
  std::vector<std::pair<CLI::App*, CLI::Option*>> seconds;
  for (CLI::App* level : Levels(FApp)) {
    if (CLI::Option* option = level->get_option_no_throw(first)) {
      firsts.emplace_back(level, option);
    }
    if (CLI::Option* option = level->get_option_no_throw(second)) {
      seconds.emplace_back(level, option);
    }
  }
  for (const auto& [level, one] : firsts) {
    for (const auto& [otherLevel, other] : seconds) {
      if (acrossLevels || level == otherLevel) {
        one->excludes(other);
      }
    }
  }
  const std::string words = first + " and " + second + " exclude each other" + why;
  FExclusions[{first, second}] = words;
  FExclusions[{second, first}] = words;
}

std::string TToolParser::HelpCommand() const {
  const std::string name = CommandName(Chosen(FApp));
  return "zarvik-fw " + (name.empty() ? "" : name + " ") + "--help";
}

std::vector<std::string> TToolParser::VisibleLongNames() const {
  std::set<std::string> names;
  for (const CLI::App* level : Chosen(FApp)) {
    for (const CLI::Option* option : level->get_options()) {
      if (!option->get_group().empty()) {
        for (const std::string& name : option->get_lnames()) {
          names.insert("--" + name);
        }
      }
    }
  }
  return {names.begin(), names.end()};
}

// The option as the command line spells it, for the messages to echo.
std::string TToolParser::Typed(const CLI::Option& option) const {
  for (auto word = FArguments.rbegin(); word != FArguments.rend(); ++word) {
    const std::string name = word->substr(0, word->find('='));
    if (name.size() > 1 && name[0] == '-' && option.check_name(name)) {
      return name;
    }
  }
  return Spelling(option);
}

// After "--" every word is an operand, whatever it looks like.
bool TToolParser::AfterOperandMark(const std::string& word) const {
  const auto mark = std::find(FArguments.begin(), FArguments.end(), "--");
  return mark != FArguments.end() && std::find(FArguments.begin(), mark, word) == mark &&
         std::find(mark + 1, FArguments.end(), word) != FArguments.end();
}

// A word that no option and no operand took.
std::string TToolParser::UnknownWord(const std::string& word) {
  const std::vector<const CLI::App*> path = Chosen(FApp);
  const bool operand = AfterOperandMark(word);
  if (word.size() > 1 && word[0] == '-' && !operand) {
    const std::string name = word.substr(0, word.find('='));
    const std::string nearest = NearestName(name, VisibleLongNames());
    return "unknown option \"" + name + "\"" +
           (nearest.empty() ? "" : "; did you mean " + nearest + "?");
  }
  const CLI::App& level = *path.back();
  if (const std::vector<std::string> names = SubcommandNames(level); !names.empty()) {
    const std::string what = path.size() == 1 ? "subcommand" : CommandName(path) + " subcommand";
    if (operand) {
      return NoSubcommandGiven(path, names);
    }
    // A misspelt option may be why a word was taken for a subcommand.
    for (const std::string& extra : FApp.remaining(true)) {
      if (extra.rfind("--", 0) == 0 && extra.size() > 2) {
        return UnknownWord(extra);
      }
    }
    const std::string nearest = NearestName(word, names);
    return "unknown " + what + " \"" + word + "\"" +
           (nearest.empty() ? " (one of: " + Listed(names) + ")"
                            : "; did you mean " + nearest + "?");
  }
  return CommandName(path) + ": unexpected \"" + word + "\"";
}

// CLI11's refusal in the tool's words: what it names, in the subcommand's terms.
std::string TToolParser::Worded(const CLI::ParseError& error) {
  for (const std::string& extra : FApp.remaining(true)) {
    if (extra != "--") {
      return UnknownWord(extra);
    }
  }
  if (!FMisplaced.empty()) {
    return FMisplaced;
  }
  const std::vector<const CLI::App*> path = Chosen(FApp);
  const std::string message = error.what();
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    const CLI::App& command = *path.back();
    if (const std::vector<std::string> names = SubcommandNames(command); !names.empty()) {
      return NoSubcommandGiven(path, names);
    }
    for (const CLI::Option* option : command.get_options()) {
      if (option->get_required() && option->count() == 0) {
        return CommandName(path) + ": " +
               (option->get_positional() ? option->get_name() + " is missing"
                                         : "name the device with " + Spelling(*option));
      }
    }
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    const std::size_t between = message.find(" excludes ");
    const auto found = FExclusions.find(
        {message.substr(0, between), message.substr(between + std::string(" excludes ").size())});
    if (between != std::string::npos && found != FExclusions.end()) {
      return found->second;
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // CLI11's message begins with the option's name, with or without its dashes.
    std::string name = message.substr(0, message.find_first_of(": "));
    name = name.rfind('-', 0) == 0 ? name : "--" + name;
    for (const CLI::App* level : path) {
      if (const CLI::Option* option = level->get_option_no_throw(name)) {
        return Typed(*option) +
               (option->get_items_expected_max() == 0 ? " takes no value" : " needs a value");
      }
    }
  }
  return message;
}

std::variant<TCommandLine, TCommandLineText, TBadArguments> TToolParser::Parse(
    const std::vector<std::string>& arguments) {
  FArguments = arguments;
  try {
    // CLI11 takes the words last to first.
    std::vector<std::string> words(arguments.rbegin(), arguments.rend());
    FApp.parse(words);
  } catch (const CLI::Success& request) {
    std::ostringstream text;
    std::ostringstream errors;
    FApp.exit(request, text, errors);
    return TCommandLineText{text.str()};
  } catch (const CLI::ParseError& error) {
    // The words are anyone's: a control byte in them must not reach a terminal.
    return TBadArguments{ShownName(Worded(error)), HelpCommand()};
  }
  if (!FMisplaced.empty()) {
    return TBadArguments{ShownName(FMisplaced), HelpCommand()};
  }
  return FLine;
}

}  // namespace

std::variant<TCommandLine, TCommandLineText, TBadArguments> ParseCommandLine(
    const std::vector<std::string>& arguments) {
  return TToolParser().Parse(arguments);
}

}  // namespace zarvik::cli
