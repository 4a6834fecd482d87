// The command line put in the one order the parser reads without guessing:
// the subcommand names, then every option with its values attached
// (`--target=10.0.0.7`), then `--` and the operands. So an option may stand
// before or after the subcommand and before or after the operands alike.
//
// Which words are an option's values: an option that needs a value takes the
// next word, whatever it is (POSIX); a list (--target) then goes on while the
// words look like addresses (digits, dots, a colon); an option whose value is
// optional (--scoreboard [NAME]) takes the next word unless it is an option
// or is needed as an operand (`flash --scoreboard small.bin -t A`: the file).
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <variant>
#include <vector>

namespace zarvik::cli {

// `arguments` (without the program name) in that order, or the message for
// what is wrong with them: a word that names no subcommand (with the nearest
// one), an option unknown or misspelt, a value or an operand missing, an
// operand too many.
std::variant<std::vector<std::string>, std::string> CanonicalArguments(
    const CLI::App& app, const std::vector<std::string>& arguments);

// The name closest to `word` in spelling, if any is close.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

}  // namespace zarvik::cli
