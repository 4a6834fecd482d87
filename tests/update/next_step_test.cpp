// A next step is pasted into a shell: the file's name must stay one word there.
#include <gtest/gtest.h>

#include "zarvik/update/next_step.h"

namespace {

using zarvik::update::FlashCommand;
using zarvik::update::ShellWord;
using zarvik::update::TShell;

TEST(ShellWordTest, QuotesOnlyWhatTheShellWouldRead) {
  struct TCase {
    const char* Text;
    TShell Shell;
    const char* Word;
  };
  const TCase cases[] = {
      {"fw/decoder-2.1.bin", TShell::Posix, "fw/decoder-2.1.bin"},
      // A space, a quote, a dollar: single quotes, the quote closed and escaped.
      {"track day.bin", TShell::Posix, "'track day.bin'"},
      {"it's.bin", TShell::Posix, "'it'\\''s.bin'"},
      {"$HOME.bin", TShell::Posix, "'$HOME.bin'"},
      // A backslash is a folder's separator on Windows, an escape in a POSIX shell.
      {"C:\\fw\\decoder.bin", TShell::Windows, "C:\\fw\\decoder.bin"},
      {"a\\b.bin", TShell::Posix, "'a\\b.bin'"},
      {"C:\\Track day\\fw.bin", TShell::Windows, "\"C:\\Track day\\fw.bin\""},
      // Both cmd and PowerShell read & and ; themselves.
      {"fw&1.bin", TShell::Windows, "\"fw&1.bin\""},
      // What either shell still reads inside double quotes: PowerShell's literal quotes.
      {"fw$(calc).bin", TShell::Windows, "'fw$(calc).bin'"},
      {"fw`n.bin", TShell::Windows, "'fw`n.bin'"},
      {"a%PATH%.bin", TShell::Windows, "'a%PATH%.bin'"},
      {"it's $1.bin", TShell::Windows, "'it''s $1.bin'"},
      {"it's 2.bin", TShell::Windows, "\"it's 2.bin\""},
      {"\u201Cfw\u201D.bin", TShell::Windows, "'\u201Cfw\u201D.bin'"},
      {"\u2018a\u2019 $.bin", TShell::Windows, "'\u2018\u2018a\u2019\u2019 $.bin'"},
      {"", TShell::Posix, "''"},
  };
  for (const TCase& row : cases) {
    EXPECT_EQ(ShellWord(row.Text, row.Shell), row.Word) << row.Text;
  }
}

TEST(ShellWordTest, WindowsStartsTheProgramFromItsFolderAndUnknownImagesStayNamedImage) {
  EXPECT_EQ(FlashCommand({TShell::Windows, "fw 2.bin"}), ".\\zarvik-fw flash \"fw 2.bin\"");
  EXPECT_EQ(FlashCommand({TShell::Posix, ""}), "zarvik-fw flash IMAGE");
}

}  // namespace
