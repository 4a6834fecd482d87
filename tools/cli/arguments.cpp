/*
 * Rewrites the words of a command line into one fixed order that the CLI11 parser can read without
 * ambiguity, or answers a message saying what is wrong. FindPath first picks out the subcommands,
 * Sort then divides the other words into options and operands, and GiveBackOptionalValues returns
 * a word that an option took although an operand needs it. What is still missing or left over is
 * reported, unless help or the version was asked for. The message helpers suggest the nearest
 * known name for a misspelt one.
 */
#include "arguments.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace zarvik::cli {
namespace {

// A word this many edits from a name is taken for a slip of the finger.
constexpr std::size_t kMaxSlip = 2;

// The tool and the subcommands chosen so far, the tool first.
using TLevels = std::vector<const CLI::App*>;

// An option as it was given, with the values it took.
struct TOptionUse {
  // Points into the CLI::App, which must outlive the sorted words.
  const CLI::Option* Option = nullptr;
  std::vector<std::string> Values;
  // The value was optional and stood as its own word: it may be an operand.
  bool MayGiveBack = false;
  // Where its value stood among the words, to give it back in its place.
  std::size_t ValueIndex = 0;
};

struct TOperand {
  std::size_t Index;
  std::string Word;
};

// A lone "-" is no option and counts as an operand.
bool IsOptionWord(const std::string& word) {
  return word.size() > 1 && word[0] == '-';
}

bool LooksLikeAddress(const std::string& word) {
  return word.find_first_of("0123456789") != std::string::npos &&
         word.find_first_not_of("0123456789.:") == std::string::npos;
}

std::vector<std::string> SubcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The empty filter asks for the defined subcommands; without an argument CLI11 would answer
  // those already parsed, and nothing has been parsed yet.
  for (const CLI::App* subcommand : app.get_subcommands({})) {
    names.push_back(subcommand->get_name());
  }
  return names;
}

// A level is listed before its subcommands, so a search from the back meets the inner ones first.
void CollectLevels(const CLI::App& app, TLevels& levels) {
  levels.push_back(&app);
  for (const CLI::App* subcommand : app.get_subcommands({})) {
    CollectLevels(*subcommand, levels);
  }
}

// The option that `name` ("--target", "-t") names at these levels, the
// innermost first, since a subcommand's own option hides one of the tool's.
const CLI::Option* FindOption(const TLevels& levels, const std::string& name) {
  const bool isLong = name.rfind("--", 0) == 0;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    for (const CLI::Option* option : (*level)->get_options()) {
      if (isLong ? option->check_lname(name.substr(2)) : option->check_sname(name.substr(1))) {
        return option;
      }
    }
  }
  return nullptr;
}

std::vector<std::string> LongNames(const TLevels& levels) {
  std::set<std::string> names;
  for (const CLI::App* level : levels) {
    for (const CLI::Option* option : level->get_options()) {
      for (const std::string& name : option->get_lnames()) {
        names.insert("--" + name);
      }
    }
  }
  return {names.begin(), names.end()};
}

// Prefers the long name, so -t comes out as --target. The option must have at least one name, as
// one found by FindOption does.
std::string Spelling(const CLI::Option& option) {
  return option.get_lnames().empty() ? "-" + option.get_snames().front()
                                     : "--" + option.get_lnames().front();
}

// How many of the words from `next` on are values of `option`; `stop` tells
// the words that can be none (a subcommand's name).
template <typename TStop>
std::size_t ValueCount(const CLI::Option& option, const std::vector<std::string>& words,
                       std::size_t next, TStop stop) {
  const auto least = static_cast<std::size_t>(option.get_items_expected_min());
  const auto most = static_cast<std::size_t>(option.get_items_expected_max());
  std::size_t count = 0;
  for (; next + count < words.size() && count < most; ++count) {
    const std::size_t index = next + count;
    if (stop(index)) {
      break;
    }
    // Required values are taken whatever they look like, even with a leading dash; only `stop` can
    // refuse them.
    if (count < least) {
      continue;
    }
    const std::string& word = words[index];
    if (word == "--" || IsOptionWord(word) || (count > 0 && !LooksLikeAddress(word))) {
      break;
    }
  }
  return count;
}

// Counts the insertions, deletions and replacements that turn one word into the other, keeping a
// single row of the usual table. "flsh" to "flash" is 1; two swapped letters, as in "falsh", cost
// 2.
std::size_t EditDistance(const std::string& from, const std::string& to) {
  std::vector<std::size_t> row(to.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      // The old value is saved before it is overwritten, since the next column needs it as its
      // diagonal neighbour.
      const std::size_t above = row[j];
      row[j] =
          std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[to.size()];
}

std::string Listed(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    list += (list.empty() ? "" : ", ") + name;
  }
  return list;
}

// "flash", "image check": the subcommands chosen, as the messages name them.
std::string CommandName(const TLevels& levels) {
  std::string name;
  // Starts at 1 because the first level is the tool itself.
  for (std::size_t index = 1; index < levels.size(); ++index) {
    name += (name.empty() ? "" : " ") + levels[index]->get_name();
  }
  return name;
}

std::string UnknownSubcommand(const CLI::App& level, const std::string& word) {
  const std::vector<std::string> names = SubcommandNames(level);
  // Below the tool the level is named too, as in: unknown image subcommand "chek"; did you mean
  // check?
  const std::string what =
      level.get_parent() == nullptr ? "subcommand" : level.get_name() + " subcommand";
  const std::string nearest = NearestName(word, names);
  if (!nearest.empty()) {
    return "unknown " + what + " \"" + word + "\"; did you mean " + nearest + "?";
  }
  return "unknown " + what + " \"" + word + "\" (one of: " + Listed(names) + ")";
}

std::string UnknownOption(const std::string& name, const TLevels& levels, const TLevels& all) {
  // A likely slip among the options valid here is suggested first; only then are the subcommands
  // searched for one that has exactly this option.
  if (const std::string nearest = NearestName(name, LongNames(levels)); !nearest.empty()) {
    return "unknown option \"" + name + "\"; did you mean " + nearest + "?";
  }
  std::vector<std::string> owners;
  // Each subcommand is searched alone, so an option of the tool itself does not make every
  // subcommand an owner.
  for (const CLI::App* level : all) {
    if (level->get_parent() != nullptr && FindOption({level}, name) != nullptr) {
      owners.push_back(level->get_name());
    }
  }
  if (!owners.empty()) {
    // With a subcommand chosen, the message says that it lacks the option; with none, that the
    // option needs its subcommand.
    const std::string what = levels.size() > 1 ? CommandName(levels) + " has no option " + name
                                               : name + " needs its subcommand";
    return what + " (it is an option of " + Listed(owners) + ")";
  }
  return "unknown option \"" + name + "\"";
}

// The first misspelt long option among the words, if any: it may be why a
// word was taken for a subcommand.
std::string MisspeltOption(const std::vector<std::string>& words, const TLevels& all) {
  // Looks at the options of all levels, since the subcommand may not be known when this is asked.
  const std::vector<std::string> names = LongNames(all);
  for (const std::string& word : words) {
    if (word == "--") {
      break;
    }
    const std::string name = word.substr(0, word.find('='));
    if (name.size() <= 2 || name.rfind("--", 0) != 0 || FindOption(all, name) != nullptr) {
      continue;
    }
    if (const std::string nearest = NearestName(name, names); !nearest.empty()) {
      return "unknown option \"" + name + "\"; did you mean " + nearest + "?";
    }
  }
  return {};
}

// The subcommands named among the words: their indexes, and the levels they
// lead to. Options are skipped with the values they would take.
std::variant<std::set<std::size_t>, std::string> FindPath(const std::vector<std::string>& words,
                                                          const TLevels& all, TLevels& levels) {
  std::set<std::size_t> path;
  for (std::size_t index = 0; index < words.size(); ++index) {
    const std::string& word = words[index];
    if (word == "--") {
      break;
    }
    // Read anew for each word, because the names that can follow change with each subcommand
    // found.
    const std::vector<std::string> names = SubcommandNames(*levels.back());
    if (IsOptionWord(word)) {
      const std::string name = word.substr(0, word.rfind("--", 0) == 0 ? word.find('=') : 2);
      const CLI::Option* option = FindOption(all, name);
      // Only a bare name can have its value in the next words. An unknown option is passed over
      // here and reported later by Sort.
      if (option != nullptr && name == word) {
        index += ValueCount(*option, words, index + 1, [&](std::size_t at) {
          return std::find(names.begin(), names.end(), words[at]) != names.end();
        });
      }
      continue;
    }
    // The innermost command has been reached, so the word is an operand and Sort will collect it.
    if (names.empty()) {
      continue;
    }
    if (std::find(names.begin(), names.end(), word) == names.end()) {
      const std::string misspelt = MisspeltOption(words, all);
      return misspelt.empty() ? UnknownSubcommand(*levels.back(), word) : misspelt;
    }
    // The index is kept rather than the word, so the same word elsewhere can still be a value or
    // an operand.
    path.insert(index);
    levels.push_back(levels.back()->get_subcommand(word));
  }
  return path;
}

struct TSorted {
  std::vector<TOptionUse> Options;
  std::vector<TOperand> Operands;
};

// A short word: one option with its value attached (-t10.0.0.7), or flags
// together (-qv).
std::string SortShort(const std::string& word, const TLevels& levels, const TLevels& all,
                      TSorted& sorted) {
  const CLI::Option* first = FindOption(levels, word.substr(0, 2));
  // The first letter decides: if its option takes a value, the rest of the word is that value. It
  // was attached, so it can never be given back as an operand.
  if (first != nullptr && first->get_items_expected_max() > 0) {
    sorted.Options.push_back({first, {word.substr(2)}, false, 0});
    return {};
  }
  for (std::size_t at = 1; at < word.size(); ++at) {
    const std::string name = "-" + word.substr(at, 1);
    const CLI::Option* option = FindOption(levels, name);
    // Within a group each letter must be a flag; an option that takes a value is refused here.
    if (option == nullptr || option->get_items_expected_max() > 0) {
      return UnknownOption(name, levels, all);
    }
    sorted.Options.push_back({option, {}, false, 0});
  }
  return {};
}

// Every word that is no subcommand's name: options with their values, and
// operands.
std::variant<TSorted, std::string> Sort(const std::vector<std::string>& words,
                                        const std::set<std::size_t>& path, const TLevels& levels,
                                        const TLevels& all) {
  TSorted sorted;
  bool operandsOnly = false;
  for (std::size_t index = 0; index < words.size(); ++index) {
    const std::string& word = words[index];
    if (path.contains(index)) {
      continue;
    }
    // A word after "--" is an operand even if it begins with a dash.
    if (operandsOnly || !IsOptionWord(word)) {
      sorted.Operands.push_back({index, word});
      continue;
    }
    if (word == "--") {
      operandsOnly = true;
      continue;
    }
    const bool isLong = word.rfind("--", 0) == 0;
    if (!isLong && word.size() > 2) {
      if (std::string message = SortShort(word, levels, all, sorted); !message.empty()) {
        return message;
      }
      continue;
    }
    const std::size_t equals = isLong ? word.find('=') : std::string::npos;
    const std::string name = word.substr(0, equals);
    const CLI::Option* option = FindOption(levels, name);
    if (option == nullptr) {
      return UnknownOption(name, levels, all);
    }
    const int most = option->get_items_expected_max();
    if (equals != std::string::npos) {
      // An empty value, as in "--name=", is still a value, so a flag refuses it as well.
      if (most == 0) {
        return name + " takes no value";
      }
      sorted.Options.push_back({option, {word.substr(equals + 1)}, false, 0});
      continue;
    }
    // The subcommands are known by now, so their positions end the values, not merely words that
    // look like their names.
    const std::size_t count =
        ValueCount(*option, words, index + 1, [&](std::size_t at) { return path.contains(at); });
    if (count < static_cast<std::size_t>(option->get_items_expected_min())) {
      return name + " needs a value";
    }
    const auto first = words.begin() + static_cast<std::ptrdiff_t>(index + 1);
    // Only an option that can do without a value may give it back; the index of its first value
    // tells where the word belongs.
    sorted.Options.push_back({option,
                              {first, first + static_cast<std::ptrdiff_t>(count)},
                              option->get_items_expected_min() == 0,
                              index + 1});
    // Skips the values taken; the loop's own step then moves past the option itself.
    index += count;
  }
  return sorted;
}

std::vector<const CLI::Option*> Operands(const CLI::App& command) {
  return command.get_options([](const CLI::Option* option) { return option->get_positional(); });
}

// An optional value that the operands need back: the latest first.
void GiveBackOptionalValues(TSorted& sorted, std::size_t needed) {
  // Sort lets an option with an optional value take the next word greedily. If the command needs
  // one operand and the only file name went to such an option, the name is moved back and the
  // option stays without a value. This stops as soon as there are enough operands.
  for (auto use = sorted.Options.rbegin();
       use != sorted.Options.rend() && sorted.Operands.size() < needed; ++use) {
    if (!use->MayGiveBack || use->Values.empty()) {
      continue;
    }
    const TOperand operand{use->ValueIndex, use->Values.front()};
    use->Values.clear();
    // Put back by its place on the command line, since the order of the operands decides which
    // parameter each one fills.
    sorted.Operands.insert(
        std::find_if(sorted.Operands.begin(), sorted.Operands.end(),
                     [&](const TOperand& other) { return other.Index > operand.Index; }),
        operand);
  }
}

// Such a request must work without the operands, so it skips the check for completeness.
bool AsksForHelp(const TSorted& sorted) {
  return std::any_of(sorted.Options.begin(), sorted.Options.end(), [](const TOptionUse& use) {
    return use.Option->check_lname("help") || use.Option->check_lname("version");
  });
}

// What the words lack or have too many of for the subcommand they chose.
std::string Incomplete(const TSorted& sorted, const TLevels& levels) {
  const CLI::App& command = *levels.back();
  if (const std::vector<std::string> names = SubcommandNames(command); !names.empty()) {
    const std::string prefix = levels.size() > 1 ? CommandName(levels) + ": " : "";
    return prefix + "no subcommand given (one of: " + Listed(names) + ")";
  }
  const std::vector<const CLI::Option*> operands = Operands(command);
  // Operands fill the parameters from left to right, so their count is also the index of the first
  // missing one.
  if (sorted.Operands.size() < operands.size()) {
    return CommandName(levels) + ": " + operands[sorted.Operands.size()]->get_name() +
           " is missing";
  }
  // Likewise, the first surplus word stands right after the last expected operand.
  if (sorted.Operands.size() > operands.size()) {
    return CommandName(levels) + ": unexpected \"" + sorted.Operands[operands.size()].Word + "\"";
  }
  return {};
}

}  // namespace

// Answers an empty string if no name is near enough; among equally near names the first one wins.
std::string NearestName(const std::string& word, const std::vector<std::string>& names) {
  std::string nearest;
  std::size_t best = kMaxSlip + 1;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(word, name);
    // The distance must also be below the name's length; otherwise "xy" would match a two-letter
    // name with which it shares no letter, at distance 2.
    if (distance < best && distance < name.size()) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

std::variant<std::vector<std::string>, std::string> CanonicalArguments(
    const CLI::App& app, const std::vector<std::string>& arguments) {
  TLevels all;
  CollectLevels(app, all);
  TLevels levels{&app};
  const auto path = FindPath(arguments, all, levels);
  if (const auto* message = std::get_if<std::string>(&path)) {
    return *message;
  }
  // FindPath has filled `levels` by now, so an option is accepted only if the chosen subcommands
  // or the tool know it.
  auto sorting = Sort(arguments, std::get<std::set<std::size_t>>(path), levels, all);
  if (const auto* message = std::get_if<std::string>(&sorting)) {
    return *message;
  }
  TSorted& sorted = std::get<TSorted>(sorting);
  GiveBackOptionalValues(sorted, Operands(*levels.back()).size());
  if (!AsksForHelp(sorted)) {
    if (std::string message = Incomplete(sorted, levels); !message.empty()) {
      return message;
    }
  }
  std::vector<std::string> words;
  for (std::size_t index = 1; index < levels.size(); ++index) {
    words.push_back(levels[index]->get_name());
  }
  for (const TOptionUse& use : sorted.Options) {
    const std::string name = Spelling(*use.Option);
    if (use.Values.empty()) {
      words.push_back(name);
    }
    for (const std::string& value : use.Values) {
      // The name is repeated for each value and joined to it, so no value can be mistaken for an
      // option or an operand.
      words.push_back(name + "=" + value);
    }
  }
  if (!sorted.Operands.empty()) {
    // Keeps an operand that begins with a dash from being read as an option.
    words.push_back("--");
    for (const TOperand& operand : sorted.Operands) {
      words.push_back(operand.Word);
    }
  }
  return words;
}

}  // namespace zarvik::cli
