// What the tests of the commands share: the built program run with -C on a
// fresh folder holding the fixture rate card, estimates seeded there, and
// readers of what it writes.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "binary_run.h"
#include "commands/csv.h"
#include "console/console.h"
#include "console/text.h"
#include "filing_fixture.h"
#include "real6/real6.h"

namespace filingtest {

using testsupport::BinaryRun;

inline std::vector<std::vector<std::string>> CsvFields(const std::string& text) {
  std::vector<commands::CsvRow> rows;
  std::string problem;
  EXPECT_TRUE(commands::ReadCsv(text, rows, problem)) << problem;
  std::vector<std::vector<std::string>> fields;
  for (const commands::CsvRow& row : rows) fields.push_back(row.fields);
  return fields;
}

inline std::string Money(real6::Real6 v) { return real6::FormatReal6(v, 0, 2); }
template <int N>
std::string Utf8(const estimate::Text<N>& t) {
  return console::Cp437ToUtf8(t.str());
}

// The date text of the day the test runs, as a command files it.
inline std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return console::FormatDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday);
}

// An estimate whose texts need quoting and code page 437, with units of 2.5.
inline EstimateRecord QuotedEstimate() {
  EstimateRecord e = fixture::NamedEstimate("ZULU, \"QUOTED\" JOB");
  e.ClientName.set("Caf\x82 Cr\x8Ame");  // Café Crème
  e.Remark[0].set("line one, with a comma");
  e.LineUnits[0] = fixture::Value(2.5);
  e.LineNumber[0] = fixture::Value(3);
  e.LineAmount[0] = fixture::Value(750);
  e.CategoryTotal[0] = fixture::Value(750);
  e.EstimateTotal = fixture::Value(750);
  return e;
}

class CommandsTest : public FilingTest {
 protected:
  // The program run with -C on the test's folder.
  BinaryRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", dir.path()});
    return testsupport::RunBinary(args);
  }
  void SeedThree() { Seed({QuotedEstimate(), fixture::SampleEstimate(), fixture::NamedEstimate("BRAVO")}); }
  // Every file of the folder and its bytes.
  std::map<std::string, std::string> Files() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.is_regular_file())
        files[fs::relative(entry.path(), dir.path())] = dir.Read(fs::relative(entry.path(), dir.path()).string());
    return files;
  }
};

}  // namespace filingtest
