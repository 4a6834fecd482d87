// The tool's command line: which words are an option's values and which are
// operands, wherever they stand, and what is missing or too much, named in
// the tool's words.
#include "command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace zarvik::cli {
namespace {

using TWords = std::vector<std::string>;

// Gives the parsed line, or records a failure and gives a default TCommandLine. ADD_FAILURE does
// not stop the test, so the caller goes on to compare the fields of that default; when several
// failures show up together, the one with bad->Message tells the cause.
TCommandLine Parsed(const TWords& words) {
  auto result = ParseCommandLine(words);
  if (const auto* bad = std::get_if<TBadArguments>(&result)) {
    ADD_FAILURE() << bad->Message;
    return {};
  }
  // The result can also be a help text, which is neither bad arguments nor a command line. That
  // counts as a failure here, and the check before std::get keeps it from throwing
  // std::bad_variant_access.
  EXPECT_TRUE(std::holds_alternative<TCommandLine>(result));
  return std::holds_alternative<TCommandLine>(result) ? std::get<TCommandLine>(result)
                                                      : TCommandLine{};
}

TEST(CommandLineTest, OptionsAndOperandsMayStandAnywhere) {
  struct TCase {
    TWords Given;
    std::string Image;
    TWords Targets;
    // Three states: nullopt when --scoreboard is not given, an empty string when it is given
    // without a NAME, and the NAME itself. Comparing the optional, not just its text, keeps the
    // first two apart.
    std::optional<std::string> ScoreboardName;
    const char* Why;
  };
  const TCase cases[] = {
      {{"flash", "-t", "10.0.0.7", "app.bin", "--timeout", "2"},
       "app.bin",
       {"10.0.0.7"},
       std::nullopt,
       "the list of targets ends at a word that is no address"},
      {{"--json", "flash", "-t", "10.0.0.7", "app.bin"},
       "app.bin",
       {"10.0.0.7"},
       std::nullopt,
       "an option of the tool before the subcommand"},
      {{"flash", "--scoreboard", "-t", "10.0.0.7", "app.bin"},
       "app.bin",
       {"10.0.0.7"},
       "",
       "an optional value is never an option"},
      {{"flash", "--scoreboard", "small.bin", "-t", "10.0.0.5"},
       "small.bin",
       {"10.0.0.5"},
       "",
       "an optional value that is the only word for the IMAGE is the IMAGE"},
      {{"flash", "app.bin", "--scoreboard", "Finish", "-t", "10.0.0.7"},
       "app.bin",
       {"10.0.0.7"},
       "Finish",
       "with the IMAGE given the word is the NAME"},
      {{"flash", "--scoreboard", "Finish", "app.bin", "-t", "10.0.0.7"},
       "app.bin",
       {"10.0.0.7"},
       "Finish",
       "the IMAGE after the NAME"},
      {{"flash", "app.bin", "--target", "10.0.0.7", "10.0.0.8:2309", "-q"},
       "app.bin",
       {"10.0.0.7", "10.0.0.8:2309"},
       std::nullopt,
       "several targets after one --target"},
      {{"flash", "-t", "192.168.66.x", "app.bin"},
       "app.bin",
       {"192.168.66.x"},
       std::nullopt,
       "the first value is taken whatever it is, for its own message"},
      {{"-t", "10.0.0.7", "10.0.0.8", "flash", "app.bin", "-t", "10.0.0.9"},
       "app.bin",
       {"10.0.0.7", "10.0.0.8", "10.0.0.9"},
       std::nullopt,
       "targets before the subcommand, in the order given"},
      {{"flash", "-qt10.0.0.7", "app.bin"},
       "app.bin",
       {"10.0.0.7"},
       std::nullopt,
       "a flag and a short option with its value attached, together"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Why);
    const TCommandLine line = Parsed(row.Given);
    EXPECT_EQ(line.Flash.ImagePath, row.Image);
    // Vectors compare element by element, so the order of the targets counts too, also where one
    // -t stands before the subcommand and another after it.
    EXPECT_EQ(line.Flash.Targets, row.Targets);
    EXPECT_EQ(line.Flash.ScoreboardName, row.ScoreboardName);
  }
}

TEST(CommandLineTest, EachSubcommandTakesItsOwnOptionsWhereverTheyStand) {
  const TCommandLine reset = Parsed({"-t", "10.0.0.7", "reset", "-q", "--timeout", "4"});
  EXPECT_EQ(reset.Reset.Target, "10.0.0.7");
  EXPECT_EQ(reset.Reset.TimeoutSeconds, 4);
  EXPECT_TRUE(reset.Reset.Output.Quiet);
  // Nothing on this command line asks for waiting: true is what reset starts from.
  EXPECT_TRUE(reset.Reset.Wait);

  const TCommandLine gps = Parsed({"gps-calib", "-t", "10.0.0.7"});
  EXPECT_EQ(gps.Gps.TimeoutSeconds, 30) << "a calibration takes longer than a restart";

  // -in.bin begins like a group of short options, so without the -- it could not be given as a
  // path.
  const TCommandLine seal = Parsed({"image", "seal", "--", "-in.bin", "out.bin"});
  EXPECT_EQ(seal.Seal.InputPath, "-in.bin") << "after -- every word is an operand";
  EXPECT_EQ(seal.Seal.OutputPath, "out.bin");

  // --guard1 comes before the subcommand is known and still has to take 7 as its value; otherwise
  // 7 would be read as the subcommand.
  const TCommandLine check = Parsed({"--guard1", "7", "image", "check", "a.bin", "--json"});
  EXPECT_EQ(check.ImagePath, "a.bin");
  EXPECT_EQ(check.Boot.GuardWord1, 7u);
  EXPECT_TRUE(check.Output.Json);

  const TCommandLine history = Parsed({"history", "--target", "10.0.0.7", "10.0.0.8"});
  // The parentheses around TWords{...} are needed: the preprocessor does not group by braces, so
  // the comma between the two addresses would split the macro's arguments.
  EXPECT_EQ(history.History.Targets, (TWords{"10.0.0.7", "10.0.0.8"}));
}

TEST(CommandLineTest, WhatIsMissingOrTooMuchIsNamed) {
  struct TCase {
    TWords Given;
    const char* Message;
  };
  // How a word is read decides the message. After flash -t both addresses become targets, so it is
  // the IMAGE that is missing; reset takes one target, so there the second address is left over,
  // on whichever side of the subcommand it stands. In -qx the q is accepted and the x alone is
  // named. The -1 after --timeout is taken as its value and fails the range, instead of being
  // looked up as an option.
  const TCase cases[] = {
      {{}, "no subcommand given (one of: scan, monitor, flash, reset, gps-calib, image, history)"},
      {{"image", "a.bin"}, "unknown image subcommand \"a.bin\" (one of: check, seal)"},
      {{"image"}, "image: no subcommand given (one of: check, seal)"},
      {{"flash", "-t", "10.0.0.7", "10.0.0.8"}, "flash: IMAGE is missing"},
      {{"flash", "app.bin", "-t", "10.0.0.7", "b.bin"}, "flash: unexpected \"b.bin\""},
      {{"image", "seal", "in.bin"}, "image seal: OUT is missing"},
      {{"image", "check", "a.bin", "b.bin"}, "image check: unexpected \"b.bin\""},
      {{"reset", "-t", "10.0.0.7", "10.0.0.8"}, "reset: unexpected \"10.0.0.8\""},
      {{"-t", "10.0.0.7", "10.0.0.8", "reset"}, "reset: unexpected \"10.0.0.8\""},
      {{"flash", "app.bin", "--timeout"}, "--timeout needs a value"},
      {{"flash", "app.bin", "--json=yes"}, "--json takes no value"},
      {{"flash", "app.bin", "--timout", "2"},
       "unknown option \"--timout\"; did you mean --timeout?"},
      {{"reset", "--scoreboard"}, "reset has no option --scoreboard (it is an option of flash)"},
      {{"--timeout", "2"},
       "--timeout needs its subcommand (it is an option of flash, reset, gps-calib)"},
      {{"flash", "-qx"}, "unknown option \"-x\""},
      {{"flsh"}, "unknown subcommand \"flsh\"; did you mean flash?"},
      {{"flash", "app.bin", "--timeout", "-1", "-t", "10.0.0.7"},
       "--timeout: \"-1\" is not a whole number from 1 to 3600"},
  };
  for (const TCase& row : cases) {
    // The rows carry no text of their own, so the printed words identify the one that failed.
    SCOPED_TRACE(::testing::PrintToString(row.Given));
    const auto result = ParseCommandLine(row.Given);
    // ASSERT, not EXPECT: std::get on another alternative would throw, and the row would be lost
    // behind the exception.
    ASSERT_TRUE(std::holds_alternative<TBadArguments>(result));
    EXPECT_EQ(std::get<TBadArguments>(result).Message, row.Message);
  }
}

// flash requires an IMAGE, yet with --help the result is a text and not the message that the IMAGE
// is missing.
TEST(CommandLineTest, HelpNeedsNoOperands) {
  const auto result = ParseCommandLine({"flash", "--help"});
  ASSERT_TRUE(std::holds_alternative<TCommandLineText>(result));
  EXPECT_NE(std::get<TCommandLineText>(result).Text.find("--target"), std::string::npos);
}

// Gives the help text, or an empty string when the words did not lead to one. The caller then
// finds no exit status table and fails on that, so this needs no check of its own.
std::string HelpOf(const TWords& words) {
  const auto result = ParseCommandLine(words);
  return std::holds_alternative<TCommandLineText>(result) ? std::get<TCommandLineText>(result).Text
                                                          : std::string();
}

// A subcommand's help ends in an example and the exit statuses it can give,
// no others; the tool's own help lists them all.
TEST(CommandLineTest, EachHelpListsOnlyItsOwnExitStatuses) {
  struct TCase {
    TWords Words;
    // Given and NeverGiven together hold the same ten statuses in each row. A new exit status
    // therefore has to be entered in each row, on one side or the other, or its absence from a
    // help goes unchecked.
    std::vector<int> Given;
    std::vector<int> NeverGiven;
  };
  const TCase cases[] = {
      {{"--help"}, {0, 2, 3, 4, 5, 6, 7, 8, 9, 130}, {}},
      {{"flash", "--help"}, {0, 2, 3, 4, 5, 6, 7, 8, 130}, {9}},
      {{"scan", "--help"}, {0, 2, 4, 7, 130}, {3, 5, 6, 8, 9}},
      {{"monitor", "--help"}, {0, 2, 7}, {3, 4, 5, 6, 8, 9, 130}},
      {{"reset", "--help"}, {0, 2, 4, 7, 8, 130}, {3, 5, 6, 9}},
      {{"gps-calib", "--help"}, {0, 2, 4, 7, 8, 130}, {3, 5, 6, 9}},
      {{"image", "check", "--help"}, {0, 2, 3}, {4, 5, 6, 7, 8, 9, 130}},
      {{"image", "seal", "--help"}, {0, 2, 3}, {4, 5, 6, 7, 8, 9, 130}},
      {{"history", "--help"}, {0, 2, 9}, {3, 4, 5, 6, 7, 8, 130}},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.Words));
    const std::string help = HelpOf(row.Words);
    // Cuts the help from its table on, so that a number in the text before it cannot match. When
    // the heading is not found, find gives npos, which std::min brings down to the size; substr
    // then gives an empty string, where npos itself would make it throw.
    const std::string table = help.substr(std::min(help.find("Exit status:\n"), help.size()));
    ASSERT_FALSE(table.empty()) << help;
    for (const int status : row.Given) {
      // The line break, the two spaces and the space after the number pin it to the start of a
      // table row: a search for 3 does not hit the 3 in 130, nor a digit in a description.
      EXPECT_NE(table.find("\n  " + std::to_string(status) + " "), std::string::npos) << status;
    }
    for (const int status : row.NeverGiven) {
      EXPECT_EQ(table.find("\n  " + std::to_string(status) + " "), std::string::npos) << status;
    }
    // The tool's own help, the row with one word, is not asked for an example. For image check and
    // image seal the search covers just the first word, so an example of either would do.
    if (row.Words.size() > 1) {
      EXPECT_NE(help.find("\n  zarvik-fw " + row.Words.front()), std::string::npos)
          << "no example: " << help;
    }
  }
}

TEST(CommandLineTest, BadArgumentsPointToTheHelpOfTheSubcommandChosen) {
  struct TCase {
    TWords Words;
    const char* Help;
  };
  // The pointer follows the subcommand, not the kind of mistake: --parallel 0 has a refused value
  // and reset lacks its target, but both had chosen a subcommand. With scna none was recognised,
  // so the general help is named.
  const TCase cases[] = {
      {{"flash", "fw.bin", "-t", "192.168.66.1", "--parallel", "0"}, "zarvik-fw flash --help"},
      {{"image", "check"}, "zarvik-fw image check --help"},
      {{"reset"}, "zarvik-fw reset --help"},
      // No subcommand chosen: the tool's own.
      {{"scna"}, "zarvik-fw --help"},
  };
  for (const TCase& row : cases) {
    const auto result = ParseCommandLine(row.Words);
    ASSERT_TRUE(std::holds_alternative<TBadArguments>(result)) << row.Help;
    EXPECT_EQ(std::get<TBadArguments>(result).Help, row.Help);
  }
}

}  // namespace
}  // namespace zarvik::cli
