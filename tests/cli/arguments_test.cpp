// The order the command line is put in before the parser reads it: which
// words are an option's values and which are operands, wherever they stand.
#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace zarvik::cli {
namespace {

using TWords = std::vector<std::string>;

// The shapes the tool's options have: flags, a value, a list, an optional value.
class ArgumentsTest : public ::testing::Test {
 protected:
  // Builds a small command tree for CanonicalArguments to read. The order of registration shows in
  // the messages, as in "one of: flash, reset, image".
  ArgumentsTest() {
    FApp.add_flag("--json");
    FApp.add_flag("-q,--quiet");
    FApp.add_flag("-v,--verbose");
    FApp.add_option("--guard1", FText);
    CLI::App* flash = FApp.add_subcommand("flash");
    flash->add_option("IMAGE", FText);
    // Binding to a vector lets this --target take several words, while the one of reset is bound
    // to a string and takes one. The same two addresses are therefore a list for flash and one
    // word too many for reset.
    flash->add_option("-t,--target", FList);
    // With zero or one value allowed, the word after --scoreboard may be its value or the IMAGE;
    // the rows below settle which.
    flash->add_option("--scoreboard", FText)->expected(0, 1);
    flash->add_option("--timeout", FNumber);
    CLI::App* reset = FApp.add_subcommand("reset");
    reset->add_option("-t,--target", FText);
    CLI::App* image = FApp.add_subcommand("image");
    CLI::App* seal = image->add_subcommand("seal");
    seal->add_option("IN", FText);
    seal->add_option("OUT", FText);
    image->add_subcommand("check")->add_option("FILE", FText);
  }

  // The result holds the reordered words on success and the error message on failure, so a test
  // has to ask which alternative it got before reading it.
  std::variant<TWords, std::string> Canonical(const TWords& words) {
    return CanonicalArguments(FApp, words);
  }

  // The options keep references to the variables below, so these must live as long as FApp is
  // used.
  CLI::App FApp;
  std::string FText;
  std::vector<std::string> FList;
  int FNumber = 0;
};

TEST_F(ArgumentsTest, OptionsAndOperandsMayStandAnywhere) {
  struct TCase {
    TWords Given;
    TWords Canonical;
    const char* Why;
  };
  // The expected order is the subcommand path, the options as given but under their long names
  // with values joined by =, then -- and the operands. In "--scoreboard Finish app.bin" two words
  // compete for one operand, so the first becomes the value; in "--scoreboard small.bin" the only
  // word goes to IMAGE.
  const TCase cases[] = {
      {{"flash", "-t", "10.0.0.7", "app.bin", "--timeout", "2"},
       {"flash", "--target=10.0.0.7", "--timeout=2", "--", "app.bin"},
       "the list of targets ends at a word that is no address"},
      {{"--json", "flash", "-t", "10.0.0.7", "app.bin"},
       {"flash", "--json", "--target=10.0.0.7", "--", "app.bin"},
       "an option of the tool before the subcommand"},
      {{"flash", "--scoreboard", "-t", "10.0.0.7", "app.bin"},
       {"flash", "--scoreboard", "--target=10.0.0.7", "--", "app.bin"},
       "an optional value is never an option"},
      {{"flash", "--scoreboard", "small.bin", "-t", ".5"},
       {"flash", "--scoreboard", "--target=.5", "--", "small.bin"},
       "an optional value that is the only word for the IMAGE is the IMAGE"},
      {{"flash", "app.bin", "--scoreboard", "Finish", "-t", "10.0.0.7"},
       {"flash", "--scoreboard=Finish", "--target=10.0.0.7", "--", "app.bin"},
       "with the IMAGE given the word is the NAME"},
      {{"flash", "--scoreboard", "Finish", "app.bin", "-t", "10.0.0.7"},
       {"flash", "--scoreboard=Finish", "--target=10.0.0.7", "--", "app.bin"},
       "the IMAGE after the NAME"},
      {{"flash", "app.bin", "--target", "10.0.0.7", "10.0.0.8:2309", "-q"},
       {"flash", "--target=10.0.0.7", "--target=10.0.0.8:2309", "--quiet", "--", "app.bin"},
       "several targets after one --target"},
      {{"flash", "-t", "192.168.66.x", "app.bin"},
       {"flash", "--target=192.168.66.x", "--", "app.bin"},
       "the first value is taken whatever it is, for its own message"},
      {{"-t", "10.0.0.7", "reset"}, {"reset", "--target=10.0.0.7"}, "a list stops at a subcommand"},
      {{"flash", "-t10.0.0.7", "-qv", "app.bin"},
       {"flash", "--target=10.0.0.7", "--quiet", "--verbose", "--", "app.bin"},
       "a short option's value attached, and flags together"},
      {{"flash", "--timeout", "-1", "app.bin", "-t", "10.0.0.7"},
       {"flash", "--timeout=-1", "--target=10.0.0.7", "--", "app.bin"},
       "a needed value is the next word, even one with a dash"},
      {{"image", "seal", "--", "-in.bin", "out.bin"},
       {"image", "seal", "--", "-in.bin", "out.bin"},
       "after -- every word is an operand"},
      {{"--guard1", "7", "image", "check", "a.bin"},
       {"image", "check", "--guard1=7", "--", "a.bin"},
       "an option of the tool after its subcommands"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Why);
    const auto result = Canonical(row.Given);
    // ASSERT ends the test here because std::get on the wrong alternative throws. The streamed
    // message is evaluated only on failure, when the string is the alternative held.
    ASSERT_TRUE(std::holds_alternative<TWords>(result)) << std::get<std::string>(result);
    EXPECT_EQ(std::get<TWords>(result), row.Canonical);
  }
}

TEST_F(ArgumentsTest, WhatIsMissingOrTooMuchIsNamed) {
  struct TCase {
    TWords Given;
    const char* Message;
  };
  // An option that belongs to another subcommand is reported with its owner, even ahead of a
  // missing subcommand: "--timeout 2" names flash instead of listing the subcommands. In -qx the q
  // is known, so only -x is reported.
  const TCase cases[] = {
      {{}, "no subcommand given (one of: flash, reset, image)"},
      {{"image", "a.bin"}, "unknown image subcommand \"a.bin\" (one of: seal, check)"},
      {{"image"}, "image: no subcommand given (one of: seal, check)"},
      {{"flash", "-t", "10.0.0.7", "10.0.0.8"}, "flash: IMAGE is missing"},
      {{"image", "seal", "in.bin"}, "image seal: OUT is missing"},
      {{"image", "check", "a.bin", "b.bin"}, "image check: unexpected \"b.bin\""},
      {{"reset", "-t", "10.0.0.7", "10.0.0.8"}, "reset: unexpected \"10.0.0.8\""},
      {{"flash", "app.bin", "--timeout"}, "--timeout needs a value"},
      {{"flash", "app.bin", "--json=yes"}, "--json takes no value"},
      {{"flash", "app.bin", "--timout", "2"},
       "unknown option \"--timout\"; did you mean --timeout?"},
      {{"reset", "--scoreboard"}, "reset has no option --scoreboard (it is an option of flash)"},
      {{"--timeout", "2"}, "--timeout needs its subcommand (it is an option of flash)"},
      {{"flash", "-qx"}, "unknown option \"-x\""},
      {{"flsh"}, "unknown subcommand \"flsh\"; did you mean flash?"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.Given));
    const auto result = Canonical(row.Given);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    // The whole text is compared, so rewording a message means changing its row as well.
    EXPECT_EQ(std::get<std::string>(result), row.Message);
  }
}

TEST_F(ArgumentsTest, HelpNeedsNoOperands) {
  // CLI::App supplies --help by itself and subcommands inherit it. With it present the missing
  // IMAGE is no error, and no -- is added because there are no operands.
  const auto result = Canonical({"flash", "--help"});
  ASSERT_TRUE(std::holds_alternative<TWords>(result)) << std::get<std::string>(result);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(std::get<TWords>(result), (TWords{"flash", "--help"}));
}

}  // namespace
}  // namespace zarvik::cli
