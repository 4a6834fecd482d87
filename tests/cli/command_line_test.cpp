// The tool's command line: which words are an option's values and which are
// operands, wherever they stand, and what is missing or too much, named in
// the tool's words.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace zarvik::cli {
namespace {

using TWords = std::vector<std::string>;

TCommandLine Parsed(const TWords& words) {
  auto result = ParseCommandLine(words);
  if (const auto* bad = std::get_if<TBadArguments>(&result)) {
    ADD_FAILURE() << bad->Message;
    return {};
  }
  EXPECT_TRUE(std::holds_alternative<TCommandLine>(result));
  return std::holds_alternative<TCommandLine>(result) ? std::get<TCommandLine>(result)
                                                      : TCommandLine{};
}

TEST(CommandLineTest, OptionsAndOperandsMayStandAnywhere) {
  struct TCase {
    TWords Given;
    std::string Image;
    TWords Targets;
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
    EXPECT_EQ(line.Flash.Targets, row.Targets);
    EXPECT_EQ(line.Flash.ScoreboardName, row.ScoreboardName);
  }
}

TEST(CommandLineTest, EachSubcommandTakesItsOwnOptionsWhereverTheyStand) {
  const TCommandLine reset = Parsed({"-t", "10.0.0.7", "reset", "-q", "--timeout", "4"});
  EXPECT_EQ(reset.Reset.Target, "10.0.0.7");
  EXPECT_EQ(reset.Reset.TimeoutSeconds, 4);
  EXPECT_TRUE(reset.Reset.Output.Quiet);
  EXPECT_TRUE(reset.Reset.Wait);

  const TCommandLine gps = Parsed({"gps-calib", "-t", "10.0.0.7"});
  EXPECT_EQ(gps.Gps.TimeoutSeconds, 30) << "a calibration takes longer than a restart";

  const TCommandLine seal = Parsed({"image", "seal", "--", "-in.bin", "out.bin"});
  EXPECT_EQ(seal.Seal.InputPath, "-in.bin") << "after -- every word is an operand";
  EXPECT_EQ(seal.Seal.OutputPath, "out.bin");

  const TCommandLine check = Parsed({"--guard1", "7", "image", "check", "a.bin", "--json"});
  EXPECT_EQ(check.ImagePath, "a.bin");
  EXPECT_EQ(check.Boot.GuardWord1, 7u);
  EXPECT_TRUE(check.Output.Json);

  const TCommandLine history = Parsed({"history", "--target", "10.0.0.7", "10.0.0.8"});
  EXPECT_EQ(history.History.Targets, (TWords{"10.0.0.7", "10.0.0.8"}));
}

TEST(CommandLineTest, WhatIsMissingOrTooMuchIsNamed) {
  struct TCase {
    TWords Given;
    const char* Message;
  };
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
    SCOPED_TRACE(::testing::PrintToString(row.Given));
    const auto result = ParseCommandLine(row.Given);
    ASSERT_TRUE(std::holds_alternative<TBadArguments>(result));
    EXPECT_EQ(std::get<TBadArguments>(result).Message, row.Message);
  }
}

TEST(CommandLineTest, HelpNeedsNoOperands) {
  const auto result = ParseCommandLine({"flash", "--help"});
  ASSERT_TRUE(std::holds_alternative<TCommandLineText>(result));
  EXPECT_NE(std::get<TCommandLineText>(result).Text.find("--target"), std::string::npos);
}

}  // namespace
}  // namespace zarvik::cli
