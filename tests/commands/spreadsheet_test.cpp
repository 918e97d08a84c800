// The export as spreadsheets and databases take it: no text a spreadsheet
// runs as a formula, numbers left as numbers, dates in ISO 8601 that sort
// and compare, and the rate card still coming back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands_fixture.h"
#include "csv_consumers.h"

namespace filingtest {
namespace {

// Texts that a spreadsheet would take for a formula, in every text field
// the export writes.
EstimateRecord HostileEstimate() {
  EstimateRecord e = fixture::NamedEstimate("=HYPERLINK(\"X\")");
  e.ClientName = {};
  e.ClientName.set("=1+2");
  e.ClientAddress[0].set("+44 20 7946 0000");
  e.ClientAddress[1].set("-2+3");
  e.ClientAddress[2].set("@SUM(A1)");
  e.ContactName.set("'=already quoted");
  e.ContactPhone.set("-5");
  e.Remark[0].set("@cmd");
  e.Remark[1].set("plain, with = inside");
  e.EstimateDate.set("Mon., Feb.  1, 2027");
  e.StartDate.set("not a date");
  e.MiscText[0].set("-discount");
  e.MiscAmount[0] = fixture::Value(-3.5);
  e.MiscTotal = fixture::Value(-3.5);
  e.EstimateTotal = fixture::Value(96.5);
  return e;
}

class SpreadsheetTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    Seed({fixture::SampleEstimate(), HostileEstimate()});
  }
};

TEST_F(SpreadsheetTest, TextsThatLookLikeFormulasAreGuardedAndNumbersAreNot) {
  BinaryRun run = Run({"export"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto rows = CsvFields(run.out);
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::string>& hostile = rows[1];  // "=" sorts before "A"
  EXPECT_EQ(std::vector<std::string>(hostile.begin(), hostile.begin() + 14),
            (std::vector<std::string>{"'=HYPERLINK(\"X\")", "'=1+2", "'+44 20 7946 0000", "'-2+3", "'@SUM(A1)",
                                      "''=already quoted", "'-5", "'@cmd", "plain, with = inside", "",
                                      "Mon., Feb.  1, 2027", "2027-02-01", "not a date", ""}));
  EXPECT_EQ(hostile[23], "-3.50");  // the misc total: a number, never guarded
  EXPECT_EQ(hostile[24], "96.50");

  BinaryRun raw = Run({"export", "--raw-text"});
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  const auto rawRows = CsvFields(raw.out);
  EXPECT_EQ(std::vector<std::string>(rawRows[1].begin(), rawRows[1].begin() + 8),
            (std::vector<std::string>{"=HYPERLINK(\"X\")", "=1+2", "+44 20 7946 0000", "-2+3", "@SUM(A1)",
                                      "'=already quoted", "-5", "@cmd"}));

  BinaryRun lines = Run({"export", "--what=lines"});
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  EXPECT_NE(lines.out.find("\r\n\"'=HYPERLINK(\"\"X\"\")\",Misc,1,'-discount,,,,-3.50\r\n"), std::string::npos)
      << lines.out;
}

// ssconvert (gnumeric) as the spreadsheet: with the guard it stores no
// formula and shows each text as filed; the figures are numbers.
TEST_F(SpreadsheetTest, ASpreadsheetStoresNoFormula) {
  if (!Installed("ssconvert")) GTEST_SKIP() << "needs ssconvert (Debian: gnumeric)";
  for (const char* what : {"--what=estimates", "--what=lines"}) {
    ASSERT_EQ(Run({"export", what, "out.csv"}).exitCode, 0);
    std::string problem;
    const std::vector<SheetCell> cells = SpreadsheetCells(dir.File("out.csv"), problem);
    ASSERT_FALSE(cells.empty()) << problem;
    int texts = 0;
    for (const SheetCell& cell : cells) {
      EXPECT_NE(cell.kind, SheetCell::Kind::Formula) << what << " " << cell.row << "," << cell.column << ": " << cell.content;
      if (cell.content == "=1+2" || cell.content == "=HYPERLINK(\"X\")" || cell.content == "@SUM(A1)") ++texts;
    }
    EXPECT_GE(texts, 1) << what;
  }
  std::string problem;
  for (const SheetCell& cell : SpreadsheetCells(dir.File("out.csv"), problem)) {
    if (cell.row > 0 && cell.column == 7) {
      EXPECT_EQ(cell.kind, SheetCell::Kind::Number) << cell.content;  // the lines' amounts
    }
  }
}

// sqlite3 .import takes the ISO dates as dates: they sort, compare and
// go through date(); one that cannot be read is empty, not a wrong date.
TEST_F(SpreadsheetTest, IsoDatesSortAndCompareInADatabase) {
  if (!Installed("sqlite3")) GTEST_SKIP() << "needs sqlite3";
  ASSERT_EQ(Run({"export", "--raw-text", "estimates.csv"}).exitCode, 0);
  BinaryRun query = testsupport::RunOther(
      {"sqlite3", dir.File("quotes.db"), ".mode csv", ".import " + dir.File("estimates.csv") + " e",
       ".mode list",
       "SELECT project || '|' || estimate_date_iso || '|' || date(estimate_date_iso, '+1 day') FROM e "
       "WHERE estimate_date_iso >= '2026-12-01' ORDER BY estimate_date_iso;",
       "SELECT count(*) FROM e WHERE start_date_iso = '' AND start_date = 'not a date';",
       "SELECT completion_date_iso FROM e WHERE project = 'ACME SPRING CAMPAIGN';"});
  ASSERT_EQ(query.exitCode, 0) << query.err;
  EXPECT_EQ(query.err, "");
  EXPECT_EQ(query.out,
            "ACME SPRING CAMPAIGN|2026-12-22|2026-12-23\n"
            "=HYPERLINK(\"X\")|2027-02-01|2027-02-02\n"
            "1\n"
            "2027-01-15\n");
}

// A card item whose name would be a formula goes out guarded and comes back
// as it was, also one that begins with the guard's own quote.
TEST_F(SpreadsheetTest, AGuardedRateCardImportsBackWhole) {
  fixture::WriteRateCardRenaming(1, "=Cue Card");
  // Slot 2's name is line 5 of the card (a name and three rates a slot).
  std::vector<std::string> lines = testsupport::SplitLines(dir.Read("CQ-RATES.DAT"), "\r\n");
  lines[4] = "'=Odd Name";
  std::string both;
  for (const std::string& line : lines) both += line + "\r\n";
  dir.Write("CQ-RATES.DAT", both);
  ASSERT_EQ(Run({"export", "--what=ratecard", "card.csv"}).exitCode, 0);
  const auto rows = CsvFields(dir.Read("card.csv"));
  EXPECT_EQ(rows[1][2], "'=Cue Card");
  EXPECT_EQ(rows[2][2], "''=Odd Name");
  ASSERT_EQ(Run({"import", "--what=ratecard", "card.csv"}).exitCode, 0);
  const std::string now = dir.Read("CQ-RATES.DAT");
  const size_t dateLine = both.rfind("\r\n", both.size() - 3) + 2;
  EXPECT_EQ(now.substr(0, dateLine), both.substr(0, dateLine));
}

}  // namespace
}  // namespace filingtest
