// The settings command through the built program: the office's settings
// shown, a field changed in place and the file replaced whole, every fault
// refused with nothing changed; backup and restore carry the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands_fixture.h"

namespace filingtest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaults =
    "currency: none\ncurrency-code: none\ndates: mm/dd/yy\nmarkup: none\nmarkup-on-misc: yes\ncontingency: none\n"
    "discount: none\ntax: none\nzero-rated: none\nvalid-days: none\nterms: none\nacceptance: no\n";

TEST_F(CommandsTest, SettingsAreShownWithEveryFieldAndItsDefault) {
  BinaryRun none = Run({"settings"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, std::string("# No CQ-SETTINGS.TXT in the folder: every field has its default\n") + kDefaults);
  dir.Write("CQ-SETTINGS.TXT", "# ours\ntax: VAT 20%\ncurrency: \xE2\x82\xAC\ncurrency-code: EUR\n");
  BinaryRun shown = Run({"settings"});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out,
            "# The office's settings, from CQ-SETTINGS.TXT\ncurrency: \xE2\x82\xAC\ncurrency-code: EUR\ndates: "
            "mm/dd/yy\nmarkup: none\nmarkup-on-misc: yes\ncontingency: none\ndiscount: none\ntax: VAT 20%\n"
            "zero-rated: none\nvalid-days: none\nterms: none\nacceptance: no\n");
  EXPECT_EQ(shown.err,
            "cinquote: note: the screens show no sign in the place of their $: '\xE2\x82\xAC' is not one character "
            "of code page 437, which they show\n");
}

TEST_F(CommandsTest, ASettingsFileWithAWrongFieldIsRefusedWithItsLineNumber) {
  SeedThree();
  dir.Write("CQ-SETTINGS.TXT", "# ours\ncurrency: \xC2\xA3\n\nmark-up: 10%\n");
  const std::string why =
      "CQ-SETTINGS.TXT cannot be used: line 4: not a field: each line is 'NAME: value', NAME one of currency, "
      "currency-code, dates, markup, markup-on-misc, contingency, discount, tax, zero-rated, valid-days, terms or "
      "acceptance";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"settings"}, "cinquote: " + why + ".\n"},
      {{"quote", "bravo"}, "cinquote: " + why + "; nothing was printed.\n"},
      {{"export"}, "cinquote: " + why + ".\n"},
      // The screens do not start on it either.
      {{}, "cinquote: " + why + "; mend it or remove it, and start again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "the screens" : c.args[0]);
    BinaryRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
  }
  EXPECT_FALSE(dir.Exists("LPT1.PRN"));
}

TEST_F(CommandsTest, SettingAFieldReplacesItsLineAndKeepsTheRest) {
  dir.Write("CQ-SETTINGS.TXT", "# Northlight\r\ntax: VAT 17.5%\r\ndates: dd/mm/yy\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(dir.File("CQ-SETTINGS.TXT").c_str(), &before), 0);
  BinaryRun run = Run({"settings", "--set", "TAX=VAT 20%", "--set=markup=Agency fee 12.5%", "--set", "dates="});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "set tax: VAT 20%\nset markup: Agency fee 12.5%\nset dates: its default\n");
  EXPECT_EQ(dir.Read("CQ-SETTINGS.TXT"), "# Northlight\r\ntax: VAT 20%\r\nmarkup: Agency fee 12.5%\n");
  // A new file put in its place whole, nothing left beside it.
  struct stat after {};
  ASSERT_EQ(::stat(dir.File("CQ-SETTINGS.TXT").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"CQ-RATES.DAT", "CQ-SETTINGS.TXT"}));
  // Into a folder without the file, one is made.
  std::remove("CQ-SETTINGS.TXT");
  ASSERT_EQ(Run({"settings", "--set", "valid-days=30"}).exitCode, 0);
  EXPECT_EQ(dir.Read("CQ-SETTINGS.TXT"), "valid-days: 30\n");
}

TEST_F(CommandsTest, ASettingThatCannotBeTakenChangesNothing) {
  const std::string kept = "tax: VAT 20%\n";
  dir.Write("CQ-SETTINGS.TXT", kept);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string error;
  } cases[] = {
      {"no such field", {"settings", "--set", "vat=20%"}, 1,
       "cinquote: 'vat' is not a field; the fields are currency, currency-code, dates, markup, markup-on-misc, "
       "contingency, discount, tax, zero-rated, valid-days, terms or acceptance; CQ-SETTINGS.TXT was not changed.\n"},
      {"a value the field cannot take", {"settings", "--set", "discount=101%"}, 1,
       "cinquote: CQ-SETTINGS.TXT was not changed, as it would not be usable: line 2: the discount is not a "
       "percentage such as 5% (0 to 100).\n"},
      {"a sign the printer file cannot print, without its code", {"settings", "--set", "currency=\xE2\x82\xAC"}, 1,
       "cinquote: CQ-SETTINGS.TXT was not changed, as it would not be usable: line 2: the currency sign is not in "
       "code page 437, which the printer file prints: give a currency-code too, printed there in its place.\n"},
      {"a line end in the value", {"settings", "--set", "terms=Net 30\ndiscount: 90%"}, 1,
       "cinquote: the value holds a line end or a control character; CQ-SETTINGS.TXT was not changed.\n"},
      {"no value", {"settings", "--set", "tax"}, 2,
       "cinquote: '--set' takes FIELD=VALUE, as in --set 'tax=VAT 20%', not 'tax'; try 'cinquote --help'\n"},
      {"for another command", {"report", "--set", "tax="}, 2,
       "cinquote: option '--set' is for the settings command; try 'cinquote --help'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(dir.Read("CQ-SETTINGS.TXT"), kept);
  }
  // Only a regular file is replaced: never a link, a FIFO or a folder.
  dir.Write("target", kept);
  std::remove("CQ-SETTINGS.TXT");
  ASSERT_EQ(::symlink("target", dir.File("CQ-SETTINGS.TXT").c_str()), 0);
  const std::string notRegular =
      "cinquote: Cannot change CQ-SETTINGS.TXT: it is not a regular file, and only one is ever replaced; nothing was "
      "changed.\n";
  BinaryRun linked = Run({"settings", "--set", "tax=VAT 5%"});
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_EQ(linked.err, notRegular);
  EXPECT_EQ(dir.Read("target"), kept);
  struct stat st {};
  ASSERT_EQ(::lstat(dir.File("CQ-SETTINGS.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::remove("CQ-SETTINGS.TXT");
  ASSERT_EQ(::mkfifo(dir.File("CQ-SETTINGS.TXT").c_str(), 0644), 0);
  BinaryRun fifo = Run({"settings", "--set", "tax=VAT 5%"});
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_EQ(fifo.err, notRegular);
  ASSERT_EQ(::lstat(dir.File("CQ-SETTINGS.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(CommandsTest, BackupAndRestoreCarryTheSettings) {
  SeedThree();
  const std::string settings = "# ours\ntax: VAT 20%\n";
  dir.Write("CQ-SETTINGS.TXT", settings);
  BinaryRun backup = Run({"backup", "saved"});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  const std::string folder = backup.out.substr(backup.out.find(" to ") + 4, backup.out.size() - backup.out.find(" to ") - 5);
  EXPECT_EQ(dir.Read(fs::relative(folder, dir.path()).string() + "/CQ-SETTINGS.TXT"), settings);
  ASSERT_EQ(Run({"settings", "--set", "tax=VAT 5%"}).exitCode, 0);
  BinaryRun restored = Run({"restore", folder});
  ASSERT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(dir.Read("CQ-SETTINGS.TXT"), settings);
  // A backup's settings that cannot be used: nothing is restored.
  dir.Write(fs::relative(folder, dir.path()).string() + "/CQ-SETTINGS.TXT", "tax: 20%\n");
  ASSERT_EQ(Run({"settings", "--set", "tax=VAT 5%"}).exitCode, 0);
  restored = Run({"restore", folder});
  EXPECT_EQ(restored.exitCode, 1);
  EXPECT_EQ(restored.err,
            "cinquote: The backup's CQ-SETTINGS.TXT cannot be used: line 1: the tax needs its name before the rate, "
            "as in VAT 20%; nothing was changed.\n");
  EXPECT_EQ(dir.Read("CQ-SETTINGS.TXT"), "# ours\ntax: VAT 5%\n");
}

}  // namespace
}  // namespace filingtest
