#include "arguments.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace zarvik::cli {
namespace {

// A word this many edits from a name is taken for a slip of the finger.
constexpr std::size_t kMaxSlip = 2;

// How many words after each option name are its values, at most.
using TArities = std::map<std::string, int>;

void CollectArities(const CLI::App& app, TArities& arities) {
  for (const CLI::Option* option : app.get_options()) {
    const int most = option->get_items_expected_max();
    // The same name may take one value in one subcommand and several in another.
    for (const std::string& name : option->get_lnames()) {
      arities["--" + name] = std::max(arities["--" + name], most);
    }
    for (const std::string& name : option->get_snames()) {
      arities["-" + name] = std::max(arities["-" + name], most);
    }
  }
  for (const CLI::App* subcommand : app.get_subcommands({})) {
    CollectArities(*subcommand, arities);
  }
}

std::vector<std::string> SubcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* subcommand : app.get_subcommands({})) {
    names.push_back(subcommand->get_name());
  }
  return names;
}

bool IsOption(const std::string& word) {
  return word.size() > 1 && word[0] == '-';
}

// The index of the first word at or after `from` that is no option and no
// option's value.
std::size_t FirstPositional(const std::vector<std::string>& words, const TArities& arities,
                            const std::vector<std::string>& subcommands) {
  std::size_t index = 0;
  while (index < words.size() && IsOption(words[index])) {
    const std::string& word = words[index++];
    const auto arity = arities.find(word);
    if (word.find('=') != std::string::npos || arity == arities.end()) {
      continue;
    }
    for (int taken = 0;
         taken < arity->second && index < words.size() && !IsOption(words[index]) &&
         std::find(subcommands.begin(), subcommands.end(), words[index]) == subcommands.end();
         ++taken) {
      ++index;
    }
  }
  return index;
}

std::size_t EditDistance(const std::string& from, const std::string& to) {
  std::vector<std::size_t> row(to.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t above = row[j];
      row[j] =
          std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[to.size()];
}

std::string UnknownSubcommand(const CLI::App& level, const std::string& word) {
  const std::vector<std::string> names = SubcommandNames(level);
  const std::string what =
      level.get_parent() == nullptr ? "subcommand" : level.get_name() + " subcommand";
  const std::string nearest = NearestName(word, names);
  if (!nearest.empty()) {
    return "unknown " + what + " \"" + word + "\"; did you mean " + nearest + "?";
  }
  std::string list;
  for (const std::string& name : names) {
    list += (list.empty() ? "" : ", ") + name;
  }
  return "unknown " + what + " \"" + word + "\" (one of: " + list + ")";
}

// A long option that no subcommand knows, when its spelling is near one that
// some subcommand does; others are left to the parser's own message.
std::string MisspeltOption(const std::vector<std::string>& words, const TArities& arities) {
  std::vector<std::string> names;
  for (const auto& [name, arity] : arities) {
    names.push_back(name);
  }
  for (const std::string& word : words) {
    if (word == "--") {
      break;
    }
    const std::string name = word.substr(0, word.find('='));
    if (name.size() <= 2 || name.rfind("--", 0) != 0 || arities.contains(name)) {
      continue;
    }
    if (const std::string nearest = NearestName(name, names); !nearest.empty()) {
      return "unknown option \"" + name + "\"; did you mean " + nearest + "?";
    }
  }
  return {};
}

}  // namespace

std::string NearestName(const std::string& word, const std::vector<std::string>& names) {
  std::string nearest;
  std::size_t best = kMaxSlip + 1;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(word, name);
    if (distance < best && distance < name.size()) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

std::variant<std::vector<std::string>, std::string> SubcommandsFirst(
    const CLI::App& app, std::vector<std::string> arguments) {
  TArities arities;
  CollectArities(app, arities);
  std::vector<std::string> path;
  const CLI::App* level = &app;
  while (!level->get_subcommands({}).empty()) {
    const std::vector<std::string> names = SubcommandNames(*level);
    const std::size_t index = FirstPositional(arguments, arities, names);
    if (index >= arguments.size()) {
      break;
    }
    const std::string word = arguments[index];
    if (std::find(names.begin(), names.end(), word) == names.end()) {
      const std::string misspelt = MisspeltOption(arguments, arities);
      return misspelt.empty() ? UnknownSubcommand(*level, word) : misspelt;
    }
    path.push_back(word);
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(index));
    level = level->get_subcommand(word);
  }
  if (std::string message = MisspeltOption(arguments, arities); !message.empty()) {
    return message;
  }
  path.insert(path.end(), arguments.begin(), arguments.end());
  return path;
}

}  // namespace zarvik::cli
