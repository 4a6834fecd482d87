#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <sstream>

#include "commands.h"
#include "exit_codes.h"

namespace zarvik::cli {
namespace {

// A word this many edits from a name is taken for a slip of the finger.
constexpr std::size_t kMaxSlip = 2;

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

// The end of a subcommand's help: a few lines of its own, examples, and only
// the exit statuses it can give.
std::string HelpFooter(const std::string& note, const std::vector<std::string>& examples,
                       std::initializer_list<TExitCode> statuses) {
  std::string text = note.empty() ? "" : note + "\n\n";
  text += examples.size() == 1 ? "Example:\n" : "Examples:\n";
  for (const std::string& example : examples) {
    text += "  " + example + "\n";
  }
  return text + "\n" + ExitCodeHelp(statuses);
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

CLI::Validator WholeNumber(int least, int most) {
  const CLI::Validator range = CLI::Range(least, most);
  return CLI::Validator(
      [range, least, most](std::string& text) -> std::string {
        std::string value = text;
        // CLI::Range would take "2.5" and " 2" as numbers.
        if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos &&
            range(value).empty()) {
          return {};
        }
        return "\"" + text + "\" is not a whole number from " + std::to_string(least) + " to " +
               std::to_string(most);
      },
      std::to_string(least) + "-" + std::to_string(most));
}

CLI::Validator OneOf(const std::vector<std::string>& names) {
  const CLI::Validator member = CLI::IsMember(names);
  const std::string list = names.front() + " nor " + names.back();
  return CLI::Validator(
      [member, names, list](std::string& text) -> std::string {
        std::string value = text;
        if (member(value).empty()) {
          return {};
        }
        const std::string nearest = NearestName(text, names);
        return "\"" + text + "\" is neither " + list +
               (nearest.empty() ? "" : "; did you mean " + nearest + "?");
      },
      names.front() + " or " + names.back());
}

void AddOutputOptions(CLI::App& app, TOutputOptions& output) {
  app.add_flag("--json", output.Json, "results as JSON (schemas in the user's guide)")
      ->group("Output")
      ->disable_flag_override();
  app.add_flag("-v,--verbose", output.Verbose,
               "each datagram sent and received on standard error, with its addresses")
      ->group("Output")
      ->disable_flag_override();
  app.add_flag("-q,--quiet", output.Quiet, "no progress; results and errors only")
      ->group("Output")
      ->disable_flag_override();
}

CLI::Option* AddTimeout(CLI::App& command, int& seconds, const std::string& what) {
  return command.add_option("--timeout", seconds, what)
      ->capture_default_str()
      ->envname("ZARVIK_FW_TIMEOUT")
      ->check(WholeNumber(1, 3600));
}

CLI::Option* AddInterfaceOption(CLI::App& command, std::vector<std::string>& names) {
  return command
      .add_option("--interface", names,
                  "probe and broadcast only on this network adapter, named (eth0, Ethernet 2) "
                  "or by its own address (192.168.66.10); may be repeated, or a comma list")
      ->type_name("NAME-OR-ADDRESS")
      ->expected(1, CLI::detail::expected_max_vector_size)
      ->allow_extra_args(false)
      ->delimiter(',');
}

// CLI11's envname would let the variable win over the command line for a list.
void InterfacesFromVariable(std::vector<std::string>& names) {
  const char* variable = std::getenv(kInterfaceVariable);
  if (!names.empty() || variable == nullptr) {
    return;
  }
  std::istringstream words(variable);
  for (std::string word; std::getline(words, word, ',');) {
    if (!word.empty()) {
      names.push_back(word);
    }
  }
}

bool LooksLikeAddress(const std::string& word) {
  return word.find_first_of("0123456789") != std::string::npos &&
         word.find_first_not_of("0123456789.:") == std::string::npos;
}

CLI::Option* AddTargetList(CLI::App& command, std::vector<std::string>& targets,
                           const std::string& description,
                           std::function<void(CLI::Option& list, const std::string& word)> other) {
  CLI::Option* list = command.add_option("-t,--target", description);
  list->type_name("TEXT")->allow_extra_args()->expected(1, CLI::detail::expected_max_vector_size);
  list->each([&targets, list, other](const std::string& word) {
    if (targets.empty() || LooksLikeAddress(word)) {
      targets.push_back(word);
    } else {
      other(*list, word);
    }
  });
  return list;
}

CLI::App* AddSubcommand(CLI::App& parent, TCommandLine& line, const std::string& name,
                        const std::string& description, const std::string& note,
                        const std::vector<std::string>& examples,
                        std::initializer_list<TExitCode> statuses) {
  CLI::App* command = parent.add_subcommand(name, description);
  AddOutputOptions(*command, line.Output);
  command->footer(HelpFooter(note, examples, statuses));
  return command;
}

}  // namespace zarvik::cli
