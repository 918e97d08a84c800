// The report through the built program: its table for the terminal, its
// CSV as Python's csv module and a spreadsheet read it, its filters and its
// groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands_fixture.h"
#include "csv_consumers.h"

namespace filingtest {
namespace {

// DayNumber takes month, day, year, so the arguments change places here. The weekday is worked out
// from the date: 2027, 3, 1 gives "Mon., Mar.  1, 2027", with a space padding a one-digit day.
std::string DateText(int year, int month, int day) {
  return console::DayNumberText(console::DayNumber(month, day, year));
}

// The date is filed as given, so an empty or garbled one can be seeded, and the client is given in
// code page 437 bytes. The client is cleared before it is set, so nothing NamedEstimate put there
// can remain. The start date is the same for each estimate, and the CSV test relies on it.
EstimateRecord Listed(const std::string& name, const std::string& client, const std::string& date, double total) {
  EstimateRecord e = fixture::NamedEstimate(name);
  e.ClientName = {};
  e.ClientName.set(client);
  e.EstimateDate.set(date);
  e.StartDate.set(DateText(2027, 3, 1));
  e.EstimateTotal = fixture::Value(total);
  return e;
}

// UTF-8 characters of a line: its width on a terminal (the table has no
// wide characters).
size_t Columns(const std::string& line) {
  size_t n = 0;
  // Continuation bytes (10xxxxxx) are not counted, so the two bytes of é count once, and so do the
  // three of the ellipsis.
  for (char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

class ReportTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    Seed({fixture::SampleEstimate(),  // Acme Productions, 2026-12-22, 109808.00
          Listed("ACME FALL CAMPAIGN", "Acme Productions", DateText(2027, 9, 14), 12000),
          Listed("ACME WINTER PROMO", "ACME PRODUCTIONS", DateText(2027, 2, 1), 2500.5),
          Listed("BRAVO", "Bravo Films", "garbled date", 500),
          Listed("ACME UNDATED", "Acme Productions", "", 7.25),
          Listed("FORMULA JOB", "=1+2", DateText(2027, 2, 15), 100),
          Listed("A VERY LONG PROJECT NAME THAT RUNS ON PAST ANY COLUMN THE TABLE CAN GIVE IT", "",
                 DateText(2027, 9, 30), 1234567.89),
          Listed("NOEL", "Caf\x82 No\x89l", DateText(2027, 12, 24), 42)});
  }
  // The projects the report's CSV lists with these options, in its order.
  std::vector<std::string> ListedProjects(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"report", "--format=csv"};
    args.insert(args.end(), options.begin(), options.end());
    BinaryRun csv = Run(args);
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    std::vector<std::string> projects;
    for (const auto& row : CsvFields(csv.out))
      if (row[0] == "estimate") projects.push_back(row[2]);
    return projects;
  }
};

TEST_F(ReportTest, ByClientIsATableOfEightyColumnsWithSubtotals) {
  // Without --by the report groups by client. "=1+2" sorts before the letters, but the estimate
  // with no client comes last, not first as an empty name would sort. The Acme subtotal is
  // 109808.00 + 2500.50 + 12000.00 + 7.25 = 124315.75.
  BinaryRun run = Run({"report"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Clients in name order, letter case aside (the first estimate's spelling
  // names the group); within one, by date, the undated last; a name too
  // long for its column cut with an ellipsis.
  EXPECT_EQ(run.out,
            "Filed estimates by client\n"
            "\n"
            "Project                        Client                    Date              Total\n"
            "------------------------------ ------------------------- ---------- ------------\n"
            "FORMULA JOB                    =1+2                      2027-02-15       100.00\n"
            "  =1+2: 1 estimate                                                        100.00\n"
            "\n"
            "ACME SPRING CAMPAIGN           Acme Productions          2026-12-22    109808.00\n"
            "ACME WINTER PROMO              ACME PRODUCTIONS          2027-02-01      2500.50\n"
            "ACME FALL CAMPAIGN             Acme Productions          2027-09-14     12000.00\n"
            "ACME UNDATED                   Acme Productions          no date            7.25\n"
            "  Acme Productions: 4 estimates                                        124315.75\n"
            "\n"
            "BRAVO                          Bravo Films               no date          500.00\n"
            "  Bravo Films: 1 estimate                                                 500.00\n"
            "\n"
            "NOEL                           Caf\xC3\xA9 No\xC3\xABl                 2027-12-24        42.00\n"
            "  Caf\xC3\xA9 No\xC3\xABl: 1 estimate                                                    42.00\n"
            "\n"
            "A VERY LONG PROJECT NAME THAT\xE2\x80\xA6                           2027-09-30   1234567.89\n"
            "  (no client): 1 estimate                                             1234567.89\n"
            "\n"
            "================================================================================\n"
            "Total: 8 estimates                                                    1359525.64\n");
  // The columns are 30, 25, 10 and 12 wide, and with three spaces between them make 80. The cut
  // project name is 29 characters and an ellipsis, so its line has 82 bytes but 80 columns; a
  // check on size() would fail it.
  for (const std::string& line : testsupport::SplitLines(run.out, "\n")) EXPECT_LE(Columns(line), 80u) << line;
}

// With the office's figures, each row and each sum says what its quote
// comes to, in the office's currency; the CSV gives it in three columns.
TEST_F(ReportTest, TheOfficesFiguresGiveEachQuotesNetTaxAndTotal) {
  dir.Write("CQ-SETTINGS.TXT", "currency: \xC2\xA3\ncurrency-code: GBP\nmarkup: 10%\ntax: VAT 20%\n");
  BinaryRun run = Run({"report", "--project=acme"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "Filed estimates by client\n"
            "Project holding: 'acme'\n"
            "Amounts in GBP (\xC2\xA3)\n"
            "\n"
            "Project                        Client                    Date              Total\n"
            "------------------------------ ------------------------- ---------- ------------\n"
            "ACME SPRING CAMPAIGN           Acme Productions          2026-12-22    109808.00\n"
            "    net \xC2\xA3" "120788.80   VAT 20% \xC2\xA3" "24157.76   total \xC2\xA3" "144946.56 GBP\n"
            "ACME WINTER PROMO              ACME PRODUCTIONS          2027-02-01      2500.50\n"
            "    net \xC2\xA3" "2750.55   VAT 20% \xC2\xA3" "550.11   total \xC2\xA3" "3300.66 GBP\n"
            "ACME FALL CAMPAIGN             Acme Productions          2027-09-14     12000.00\n"
            "    net \xC2\xA3" "13200.00   VAT 20% \xC2\xA3" "2640.00   total \xC2\xA3" "15840.00 GBP\n"
            "ACME UNDATED                   Acme Productions          no date            7.25\n"
            "    net \xC2\xA3" "7.98   VAT 20% \xC2\xA3" "1.60   total \xC2\xA3" "9.58 GBP\n"
            "  Acme Productions: 4 estimates                                        124315.75\n"
            "    net \xC2\xA3" "136747.33   VAT 20% \xC2\xA3" "27349.47   total \xC2\xA3" "164096.80 GBP\n"
            "\n"
            "================================================================================\n"
            "Total: 4 estimates                                                     124315.75\n"
            "    net \xC2\xA3" "136747.33   VAT 20% \xC2\xA3" "27349.47   total \xC2\xA3" "164096.80 GBP\n");
  BinaryRun csv = Run({"report", "--format=csv", "--project=acme fall"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  const auto rows = CsvFields(csv.out);
  ASSERT_EQ(rows.size(), 4u);
  for (size_t r = 1; r < rows.size(); ++r)
    EXPECT_EQ(std::vector<std::string>(rows[r].end() - 4, rows[r].end()),
              (std::vector<std::string>{"12000.00", "13200.00", "2640.00", "15840.00"}))
        << rows[r][0];
  // A settings file that cannot be used turns the report away, naming its line.
  dir.Write("CQ-SETTINGS.TXT", "markup: 10%\ntax: 20%\n");
  BinaryRun refused = Run({"report"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "cinquote: CQ-SETTINGS.TXT cannot be used: line 2: the tax needs its name before the rate, as in VAT 20%.\n");
}

// Filters narrow the list, never by a date that cannot be read: an undated
// estimate of the client stays, under "no date".
TEST_F(ReportTest, ByMonthWithFiltersKeepsTheUndated) {
  BinaryRun run = Run({"report", "--by=month", "--client=acme", "--from=2027-01-01", "--to=2027-12-31"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "Filed estimates by month\n"
            "Client holding: 'acme'\n"
            "Dated: from 2027-01-01 to 2027-12-31, and those without a date\n"
            "\n"
            "Project                        Client                    Date              Total\n"
            "------------------------------ ------------------------- ---------- ------------\n"
            "ACME WINTER PROMO              ACME PRODUCTIONS          2027-02-01      2500.50\n"
            "  February 2027: 1 estimate                                              2500.50\n"
            "\n"
            "ACME FALL CAMPAIGN             Acme Productions          2027-09-14     12000.00\n"
            "  September 2027: 1 estimate                                            12000.00\n"
            "\n"
            "ACME UNDATED                   Acme Productions          no date            7.25\n"
            "  no date: 1 estimate                                                       7.25\n"
            "\n"
            "================================================================================\n"
            "Total: 3 estimates                                                      14507.75\n");

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> projects;  // in the order listed
  };
  const Case cases[] = {
      {{"--project=Spring"}, {"ACME SPRING CAMPAIGN"}},
      {{"--by=month", "--to=2027-02-01"}, {"ACME SPRING CAMPAIGN", "ACME WINTER PROMO", "ACME UNDATED", "BRAVO"}},
      {{"--by=month", "--from=2027-09-30", "--to=2027-09-30"},
       {"A VERY LONG PROJECT NAME THAT RUNS ON PAST ANY COLUMN THE TABLE CAN GIVE IT", "ACME UNDATED", "BRAVO"}},
      {{"--client=caf\xC3\xA9"}, {"NOEL"}},
      {{"--client=nobody"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedProjects(c.args), c.projects) << c.args[0];
}

// The CSV as Python's csv module reads it: one row per estimate, one per
// group's subtotal, one for the total; dates as filed and in ISO 8601; a
// client that a spreadsheet would take for a formula guarded.
TEST_F(ReportTest, CsvReadsBackInPythonAndASpreadsheetTakesNoFormula) {
  if (!Installed("python3") || !Installed("ssconvert")) GTEST_SKIP() << "needs python3 and ssconvert (gnumeric)";
  BinaryRun run = Run({"report", "--by=month", "--format=csv", "--project=a"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  dir.Write("report.csv", run.out);
  const std::string spring = "Tue., Dec. 22, 2026", start = "Mon., Mar.  1, 2027";
  EXPECT_EQ(PythonCsvRows(dir.File("report.csv")),
            JsonRows({{"row", "group", "project", "client", "estimate_date", "estimate_date_iso", "start_date",
                       "start_date_iso", "completion_date", "completion_date_iso", "estimates", "total", "net", "tax",
                       "total_with_tax"},
                      {"estimate", "2026-12", "ACME SPRING CAMPAIGN", "Acme Productions", spring, "2026-12-22",
                       "Mon., Jan.  4, 2027", "2027-01-04", "Fri., Jan. 15, 2027", "2027-01-15", "", "109808.00",
                       "109808.00", "0.00", "109808.00"},
                      {"subtotal", "2026-12", "", "", "", "", "", "", "", "", "1", "109808.00",
                       "109808.00", "0.00", "109808.00"},
                      {"estimate", "2027-02", "ACME WINTER PROMO", "ACME PRODUCTIONS", DateText(2027, 2, 1),
                       "2027-02-01", start, "2027-03-01", "", "", "", "2500.50",
                       "2500.50", "0.00", "2500.50"},
                      {"estimate", "2027-02", "FORMULA JOB", "'=1+2", DateText(2027, 2, 15), "2027-02-15", start,
                       "2027-03-01", "", "", "", "100.00",
                       "100.00", "0.00", "100.00"},
                      {"subtotal", "2027-02", "", "", "", "", "", "", "", "", "2", "2600.50",
                       "2600.50", "0.00", "2600.50"},
                      {"estimate", "2027-09", "ACME FALL CAMPAIGN", "Acme Productions", DateText(2027, 9, 14),
                       "2027-09-14", start, "2027-03-01", "", "", "", "12000.00",
                       "12000.00", "0.00", "12000.00"},
                      {"estimate", "2027-09",
                       "A VERY LONG PROJECT NAME THAT RUNS ON PAST ANY COLUMN THE TABLE CAN GIVE IT", "",
                       DateText(2027, 9, 30), "2027-09-30", start, "2027-03-01", "", "", "", "1234567.89",
                       "1234567.89", "0.00", "1234567.89"},
                      {"subtotal", "2027-09", "", "", "", "", "", "", "", "", "2", "1246567.89",
                       "1246567.89", "0.00", "1246567.89"},
                      {"estimate", "no date", "ACME UNDATED", "Acme Productions", "", "", start, "2027-03-01", "", "",
                       "", "7.25",
                       "7.25", "0.00", "7.25"},
                      {"estimate", "no date", "BRAVO", "Bravo Films", "garbled date", "", start, "2027-03-01", "",
                       "", "", "500.00",
                       "500.00", "0.00", "500.00"},
                      {"subtotal", "no date", "", "", "", "", "", "", "", "", "2", "507.25",
                       "507.25", "0.00", "507.25"},
                      {"total", "", "", "", "", "", "", "", "", "", "7", "1359483.64",
                       "1359483.64", "0.00", "1359483.64"}}));

  std::string problem;
  const std::vector<SheetCell> cells = SpreadsheetCells(dir.File("report.csv"), problem);
  ASSERT_FALSE(cells.empty()) << problem;
  for (const SheetCell& cell : cells) {
    EXPECT_NE(cell.kind, SheetCell::Kind::Formula) << cell.row << "," << cell.column << ": " << cell.content;
    if (cell.row == 4 && cell.column == 3) {
      EXPECT_EQ(cell.content, "=1+2");  // shown as the text it is
    }
    if (cell.column == 11 && cell.row > 0) {
      EXPECT_EQ(cell.kind, SheetCell::Kind::Number) << cell.content;
    }
  }
  // Asked raw, the client goes out bare, and the spreadsheet makes it a formula.
  dir.Write("raw.csv", Run({"report", "--by=month", "--format=csv", "--project=formula", "--raw-text"}).out);
  EXPECT_NE(dir.Read("raw.csv").find(",FORMULA JOB,=1+2,"), std::string::npos);
  bool formula = false;
  for (const SheetCell& cell : SpreadsheetCells(dir.File("raw.csv"), problem))
    formula = formula || cell.kind == SheetCell::Kind::Formula;
  EXPECT_TRUE(formula) << "ssconvert took =1+2 for text: the guard proves nothing";
}

// The widest totals a Real6 holds (the sums saturate at them) still leave
// every line within 80 columns: the client's column narrows after the
// project's, and no total is cut.
TEST_F(ReportTest, TheWidestTotalsFitEightyColumns) {
  const real6::Real6 largest = real6::Multiply(fixture::Value(1e30), fixture::Value(1e30));
  const real6::Real6 lowest = real6::Negate(largest);
  EstimateRecord one = Listed("HUGE ONE", "A Client With A Long Name Indeed", DateText(2027, 5, 1), 0);
  EstimateRecord two = Listed("HUGE TWO", "A Client With A Long Name Indeed", DateText(2027, 5, 2), 0);
  one.EstimateTotal = largest;
  two.EstimateTotal = lowest;
  Seed({one, two});
  for (const char* by : {"--by=client", "--by=month"}) {
    BinaryRun run = Run({"report", by});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& line : testsupport::SplitLines(run.out, "\n")) EXPECT_LE(Columns(line), 80u) << line;
    EXPECT_NE(run.out.find(real6::FormatReal6(largest, 0, 2)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(real6::FormatReal6(lowest, 0, 2)), std::string::npos) << run.out;
  }
}

// Names compare with letter case aside beyond A-Z too: the screens upper-case
// a-z alone, so "Café Noël" typed as a project is filed "CAFé NOëL SPOT",
// and a client may be filed "émile" and "ÉMILE".
TEST_F(ReportTest, NamesMatchAndGroupWithLetterCaseAsideBeyondAToZ) {
  Seed({Listed("CAF\x82 NO\x89L SPOT", "\x82mile", DateText(2027, 6, 1), 10),
        Listed("EMILE TWO", "\x90MILE", DateText(2027, 6, 2), 20)});
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> projects;  // in the order listed
  };
  const Case cases[] = {
      {{"--client=CAF\xC3\x89"}, {"NOEL"}},                            // CAFÉ finds Café Noël
      {{"--project=NO\xC3\x8BL"}, {"CAF\xC3\xA9 NO\xC3\xABL SPOT"}},    // NOËL: Ë is no character of the code page
      {{"--client=\xC3\xA9MILE"}, {"CAF\xC3\xA9 NO\xC3\xABL SPOT", "EMILE TWO"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedProjects(c.args), c.projects) << c.args[0];
  // One group, named as its first estimate in name order spells it.
  BinaryRun run = Run({"report", "--client=\xC3\x89mile"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("  \xC3\xA9mile: 2 estimates "), std::string::npos) << run.out;
  // A character no name can hold is still refused.
  BinaryRun snowman = Run({"report", "--client=\xE2\x98\x83"});
  EXPECT_EQ(snowman.exitCode, 1);
  EXPECT_EQ(snowman.err, "cinquote: '\xE2\x98\x83' holds '\xE2\x98\x83', which code page 437 lacks: no filed name can hold it.\n");

  // A name given to quote and copy is taken as the project name screen takes it.
  dir.Write("CQ-LETTERHEAD.TXT", "company: Acme\n");
  EXPECT_EQ(Run({"quote", "Caf\xC3\xA9 No\xC3\xABl spot"}).exitCode, 0);
  BinaryRun copy = Run({"copy", "Caf\xC3\xA9 No\xC3\xABl spot", "Caf\xC3\xA9 No\xC3\xABl again"});
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  const std::vector<std::string> names = FiledNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "CAF\x82 NO\x89L AGAIN"), names.end());
}

TEST_F(ReportTest, AWrongFilterIsMisuse) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The dates are checked against the calendar: 2027 is not a leap year, so 2027-02-29 is refused
  // like month 13. The escape byte is echoed as the text \x1b, so the message cannot send a
  // control sequence to the terminal. A report option is refused with another command, and also
  // with no command at all.
  const Case cases[] = {
      {{"report", "--by=week"}, "'--by' takes client or month, not 'week'"},
      {{"report", "--format=xlsx"}, "'--format' takes text or csv, not 'xlsx'"},
      {{"report", "--from=2027-13-01"},
       "'--from' takes a date as YYYY-MM-DD from 1901-01-01 to 2099-12-31, not '2027-13-01'"},
      {{"report", "--to=2027-02-29"},
       "'--to' takes a date as YYYY-MM-DD from 1901-01-01 to 2099-12-31, not '2027-02-29'"},
      {{"report", "--from=\x1b[2J"}, "'--from' takes a date as YYYY-MM-DD from 1901-01-01 to 2099-12-31, not "
                                      "'\\x1b[2J'"},
      {{"report", "--from=2027-03-01", "--to=2027-02-01"}, "'--from' is after '--to': no date lies between them"},
      {{"report", "acme"}, "'report' takes no arguments (its filters are options)"},
      {{"export", "--client=acme"}, "option '--client' is for the report command"},
      {{"--by=month"}, "option '--by' is for the report command"},
      {{"check", "--raw-text"}, "option '--raw-text' is for the export and report commands"},
  };
  for (const Case& c : cases) {
    BinaryRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    // Misuse gives exit code 2 and a single line on the error stream, with nothing on standard
    // output that a redirected report could pick up.
    EXPECT_EQ(run.err, "cinquote: " + c.error + "; try 'cinquote --help'\n");
    EXPECT_EQ(run.out, "");
  }
  // The euro sign gets exit code 1, not 2: the option is well formed, but its text cannot be
  // turned into code page 437. It is reported as an error, unlike "nobody", which is merely not
  // found.
  BinaryRun euro = Run({"report", "--client=\xE2\x82\xAC"});
  EXPECT_EQ(euro.exitCode, 1);
  EXPECT_EQ(euro.err, "cinquote: '\xE2\x82\xAC' holds '\xE2\x82\xAC', which code page 437 lacks: no filed name can hold it.\n");
}

}  // namespace
}  // namespace filingtest
