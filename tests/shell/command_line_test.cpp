// What the command line is read into (its refusals are tested through the
// built program).
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::Action;

shell::ParsedCommandLine Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "cinquote");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return shell::ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, OptionsAnywhereBeforeTheEndOfOptions) {
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::string directory, printer;
    filing::ExportWhat what;
    std::vector<std::string> operands;
  };
  using W = filing::ExportWhat;
  const Case cases[] = {
      {{}, Action::Screens, "", "", W::Estimates, {}},
      {{"-C", "q", "--printer=lp"}, Action::Screens, "q", "lp", W::Estimates, {}},
      {{"--printer", "file:out.prn", "--directory=q"}, Action::Screens, "q", "file:out.prn", W::Estimates, {}},
      {{"-Cq", "check"}, Action::Check, "q", "", W::Estimates, {}},
      {{"export", "out.csv", "--what=lines", "-C", "q"}, Action::Export, "q", "", W::Lines, {"out.csv"}},
      {{"export", "--wh=ratecard"}, Action::Export, "", "", W::RateCard, {}},  // a unique abbreviation
      {{"export", "--", "-odd name.csv"}, Action::Export, "", "", W::Estimates, {"-odd name.csv"}},
      {{"import", "--what=ratecard", "r.csv"}, Action::Import, "", "", W::RateCard, {"r.csv"}},
      {{"backup"}, Action::Backup, "", "", W::Estimates, {}},
      {{"copy", "old job", "new job"}, Action::Copy, "", "", W::Estimates, {"old job", "new job"}},
      {{"check", "extra", "--help"}, Action::Help, "", "", W::Estimates, {}},
      {{"--version", "frobnicate"}, Action::Version, "", "", W::Estimates, {}},
  };
  for (const Case& c : cases) {
    shell::ParsedCommandLine parsed = Parse(c.words);
    const std::string shown = c.words.empty() ? "(none)" : c.words[0];
    ASSERT_EQ(parsed.misuse, "") << shown;
    EXPECT_EQ(parsed.line.action, c.action) << shown;
    EXPECT_EQ(parsed.line.directory, c.directory) << shown;
    EXPECT_EQ(parsed.line.printer, c.printer) << shown;
    EXPECT_EQ(parsed.line.what, c.what) << shown;
    EXPECT_EQ(parsed.line.operands, c.operands) << shown;
  }
}

}  // namespace
