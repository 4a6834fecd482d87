// Each subcommand adds its options and its callback to the tool's parser
// (as CLI11's subcom_in_files example does); the callback chooses its run.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"

namespace zarvik::cli {

void AddScanCommand(CLI::App& tool, TCommandLine& line);
void AddMonitorCommand(CLI::App& tool, TCommandLine& line);
void AddFlashCommand(CLI::App& tool, TCommandLine& line);
void AddResetCommand(CLI::App& tool, TCommandLine& line);
void AddGpsCalibCommand(CLI::App& tool, TCommandLine& line);
void AddImageCommand(CLI::App& tool, TCommandLine& line);
void AddHistoryCommand(CLI::App& tool, TCommandLine& line);

// What every subcommand shares: its output options, so that they may stand
// before or after its name and its help lists them, and its help's end: a
// `note` of its own, examples, and only the exit statuses it can give.
CLI::App* AddSubcommand(CLI::App& parent, TCommandLine& line, const std::string& name,
                        const std::string& description, const std::string& note,
                        const std::vector<std::string>& examples,
                        std::initializer_list<TExitCode> statuses);
void AddOutputOptions(CLI::App& app, TOutputOptions& output);
CLI::Option* AddTimeout(CLI::App& command, int& seconds, const std::string& what);
// --interface, repeatable, a comma list too; from the subcommand's callback,
// the adapters of ZARVIK_FW_INTERFACE where none is given.
CLI::Option* AddInterfaceOption(CLI::App& command, std::vector<std::string>& names);
void InterfacesFromVariable(std::vector<std::string>& names);
inline constexpr const char* kInterfaceVariable = "ZARVIK_FW_INTERFACE";
// CLI::Range and CLI::IsMember, refusing in the tool's own words.
CLI::Validator WholeNumber(int least, int most);
CLI::Validator OneOf(const std::vector<std::string>& names);

// -t,--target with several values. CLI11 gives it every word up to the next
// option (or up to the words a required operand needs): the first is a
// target whatever it is, the list goes on while the words look like
// addresses (digits, dots, a colon), and `other` is given the rest.
CLI::Option* AddTargetList(CLI::App& command, std::vector<std::string>& targets,
                           const std::string& description,
                           std::function<void(CLI::Option& list, const std::string& word)> other);
bool LooksLikeAddress(const std::string& word);

// Where a technician keeps the device worked on, for -t to default to.
inline constexpr const char* kTargetVariable = "ZARVIK_FW_TARGET";

// The name closest to `word` in spelling, if any is close.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

// A refusal in the tool's own words, from an option's callback.
class TRefusal : public CLI::ParseError {
 public:
  explicit TRefusal(const std::string& message) : CLI::ParseError("Refusal", message, 2) {}
};

}  // namespace zarvik::cli
