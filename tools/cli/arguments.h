// The command line put in the order the parser wants: subcommand names first,
// so that every option may stand before or after them alike.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <variant>
#include <vector>

namespace zarvik::cli {

// `arguments` (without the program name) with the subcommand names moved to
// the front, or the message for a word that names no subcommand or a long
// option misspelt ("did you mean flash?").
std::variant<std::vector<std::string>, std::string> SubcommandsFirst(
    const CLI::App& app, std::vector<std::string> arguments);

// The subcommand closest to `word` in spelling, if any is close.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

}  // namespace zarvik::cli
