// The rate card as CSV: the CSV text itself, the export, the import and its
// refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/csv.h"
#include "console/console.h"
#include "commands/rate_card_csv.h"
#include "ratecard/card_file.h"
#include "test_files.h"

namespace commandstest {
namespace {

using commands::CsvRow;
using commands::ReadCsv;

std::string FixtureCard() { return testsupport::ReadTestData("ratecard/fixture_card.dat"); }
std::vector<std::string> SplitCrLf(const std::string& bytes) { return testsupport::SplitLines(bytes, "\r\n"); }
// Each line gets a CRLF, the last one too, so a list taken apart by SplitCrLf and edited goes back
// to CSV text with its final row closed.
std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A fresh folder holding the rate card the test writes.
class RateCardTest : public ::testing::Test {
 protected:
  // ReadCardFile and ImportRateCardCsv are handed no path, so the tests count on both using
  // kRateFile in the folder of dir.
  void WriteCard(const std::string& bytes) { dir.Write(ratecard::kRateFile, bytes); }
  std::string Card() const { return dir.Read(ratecard::kRateFile); }

  testsupport::TempDir dir;
};

TEST(Csv, FieldsAreQuotedWhereNeededAndReadBack) {
  struct Case {
    std::vector<std::string> fields;
    std::string record;
  };
  // A space needs no quotes; a comma, a quote (which is doubled) or a line end does. An empty last
  // field leaves a trailing comma. One empty field alone gives a bare line end, which must still
  // read back as one row with one field.
  const Case cases[] = {
      {{"a", "b c", ""}, "a,b c,\r\n"},
      {{"1\" Type C", "x,y"}, "\"1\"\" Type C\",\"x,y\"\r\n"},
      {{"two\r\nlines", "lf\nonly"}, "\"two\r\nlines\",\"lf\nonly\"\r\n"},
      {{"\xC3\xA9t\xC3\xA9"}, "\xC3\xA9t\xC3\xA9\r\n"},
      {{""}, "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commands::CsvRecord(c.fields), c.record);
    std::vector<CsvRow> rows;
    std::string problem;
    ASSERT_TRUE(ReadCsv(c.record, rows, problem)) << problem;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].fields, c.fields);
  }
}

// The guard goes before what a spreadsheet would run, and comes off again
// to give the text back exactly.
TEST(Csv, TextsAreGuardedAgainstFormulasAndUnguardedBack) {
  using commands::TextCells;
  struct Case {
    std::string text, guarded;
  };
  // An apostrophe goes before a leading = + - @, tab or CR, and also before apostrophes that lead
  // up to such a character: '=x becomes ''=x, so that taking one off gives '=x and not =x.
  // Apostrophes before anything else, as in 'plain, are left alone both ways.
  const Case cases[] = {
      {"=1+2", "'=1+2"},   {"+44", "'+44"},    {"-x", "'-x"},     {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=x", "'\t=x"},   {"\r=x", "'\r=x"},  {"'=x", "''=x"},   {"''@x", "'''@x"},
      {"'plain", "'plain"}, {"a=b", "a=b"},    {"", ""},          {"'", "'"},
      {" =1", " =1"},       {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commands::CsvText(c.text, TextCells::Guarded), c.guarded) << c.text;
    EXPECT_EQ(commands::CsvText(c.text, TextCells::Raw), c.text);
    EXPECT_EQ(commands::UnguardedText(c.guarded), c.text) << c.guarded;
  }
}

// A record written field by field onto a text gives the bytes of the
// record of strings: code page 437 texts (every byte, guards, quotes, commas,
// control codes that become glyphs), money and ISO dates.
TEST(Csv, LinesWrittenInPlaceAreTheRecordsOfTheirFields) {
  using commands::TextCells;
  std::string everyByte;
  // The counter is an int because an unsigned char would wrap after 255 and never end the loop.
  for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
  const std::string texts[] = {"",      "ACME",      "=1+2",    "''@x",         "a,b",         "say \"hi\"",
                               "\t=x", "\r\nx", "'plain", "caf\x82 \x9c", "-\x82,\"", everyByte};
  const std::string dates[] = {"Tue., Dec. 22, 2026", "Mon., Dec. 22, 2026", "12/22/26", ""};
  for (TextCells cells : {TextCells::Guarded, TextCells::Raw}) {
    std::string written, expected;
    commands::CsvLine line(written);
    std::vector<std::string> fields;
    for (const std::string& text : texts) {
      // The line takes code page 437 bytes directly, while the expected field goes through UTF-8
      // first. CsvText adds only the guard; quotes come from CsvRecord at the end.
      line.Cp437Text(text, cells);
      fields.push_back(commands::CsvText(console::Cp437ToUtf8(text), cells));
    }
    // Each date is written again after the other three, so a result that hung on the call before
    // it would differ from IsoDate.
    for (int repeat = 0; repeat < 2; ++repeat)
      for (const std::string& date : dates) {
        line.IsoDateOf(date);
        fields.push_back(commands::IsoDate(date));
      }
    for (const char* amount : {"0", "-3.5", "1250", "0.005", "1E15"}) {
      line.Money(real6::NumberText(amount));
      fields.push_back(commands::CsvMoney(real6::NumberText(amount)));
    }
    line.Field("x,y");
    fields.push_back("x,y");
    line.End();
    line.Field("next");
    line.End();
    EXPECT_EQ(written, commands::CsvRecord(fields) + commands::CsvRecord({"next"}));
  }
}

TEST(Csv, ReaderTakesWhatSpreadsheetsWriteAndNamesTheRowOfAFault) {
  std::vector<CsvRow> rows;
  std::string problem;
  // The byte order mark must not end up in the first name, LF and CRLF both end a row, and a last
  // row without a line end still counts.
  ASSERT_TRUE(ReadCsv("\xEF\xBB\xBFh1,h2\n\"a\nb\",c\r\nlast,", rows, problem)) << problem;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"h1", "h2"}));
  EXPECT_EQ(rows[1].fields, (std::vector<std::string>{"a\nb", "c"}));
  // Rows are records, not lines of text: the quoted line break puts "last," on the fourth line,
  // yet it is row 3.
  EXPECT_EQ(rows[2].number, 3);
  EXPECT_EQ(rows[2].fields, (std::vector<std::string>{"last", ""}));

  struct Bad {
    std::string text, problem;
  };
  const Bad bad[] = {
      {"a,b\r\n\"open,c\r\n", "row 2: a quoted field is not closed"},
      {"a,\"b\"x\r\n", "row 1: text after the closing quote of field 2"},
      {"h\r\nab\"c\r\n", "row 2: a quote inside unquoted field 1"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(ReadCsv(b.text, rows, problem));
    EXPECT_EQ(problem, b.problem);
  }
}

TEST_F(RateCardTest, ExportedCardImportsBackByteForByteButItsDate) {
  WriteCard(FixtureCard());
  ratecard::RateCard card;
  ASSERT_EQ(ratecard::ReadCardFile(card), "");
  const std::string csv = commands::RateCardCsv(card, commands::TextCells::Guarded);
  std::vector<std::string> lines = SplitCrLf(csv);
  // One header and 120 slots; a slot without a name keeps its row and rates, as slot 3 shows.
  ASSERT_EQ(lines.size(), 121u);
  EXPECT_EQ(lines[0], "category,slot,name,rate_1,rate_2,rate_3,card_date");
  EXPECT_EQ(lines[1], "Personnel,1,Camera Operator,45.00,50.00,55.00,\"Tue., Dec. 22, 2026\"");
  EXPECT_EQ(lines[3], "Personnel,3,,1.00,2.00,3.00,\"Tue., Dec. 22, 2026\"");
  EXPECT_EQ(lines[21], "Tape,21,Betacam SP 30 min.,1234.50,1000.00,999.99,\"Tue., Dec. 22, 2026\"");
  // The 46 characters end with a name of 25 characters, the longest the import takes.
  EXPECT_EQ(lines[120].substr(0, 46), "Post Production,120,Character Generator Pro X,");

  // The date passed here goes on the card; the one in the card_date column is not used.
  commands::CardImport imported = commands::ImportRateCardCsv(csv, "Fri., Mar.  5, 2027");
  ASSERT_TRUE(imported.ok()) << (imported.problems.empty() ? "" : imported.problems[0]);
  EXPECT_EQ(imported.namedSlots, 9);
  std::vector<std::string> before = SplitCrLf(FixtureCard()), after = SplitCrLf(Card());
  // Each slot has four lines, its name and three rates, and the date comes last: 4 * 120 + 1 =
  // 481.
  ASSERT_EQ(after.size(), 481u);
  EXPECT_EQ(after.back(), " Fri., Mar.  5, 2027");
  before.pop_back();
  after.pop_back();
  EXPECT_EQ(after, before);
  EXPECT_FALSE(dir.Exists("CQ-RATES.TMP"));
}

// A spreadsheet may reorder the columns, drop card_date, add its own, save
// LF line ends, leave blank lines and write rates as it likes them.
TEST_F(RateCardTest, ImportTakesColumnsByNameAndRatesAsTheRateScreenDoes) {
  std::string csv = "rate_3,rate_2,rate_1,name,slot,category,note\n";
  // The slots run backwards, so a row's position cannot pass for its slot number. No card was
  // written beforehand, so the import must also create the file.
  for (int k = 120; k >= 1; --k) {
    const char* category = ratecard::Describe(ratecard::CategoryOfSlot(k)).Name;
    std::string name = k == 7 ? "Caf\xC3\xA9 \"Crew\", Inc." : "";
    // CsvRecord quotes the name where needed but ends it with CRLF; cutting those two bytes leaves
    // a field that fits inside the row.
    csv += "3,2.5 per hour,1e2," + commands::CsvRecord({name}).substr(0, commands::CsvRecord({name}).size() - 2) +
           "," + std::to_string(k) + "," + category + ",x\n";
    if (k == 60) csv += "\n";
  }
  commands::CardImport imported = commands::ImportRateCardCsv(csv, "Fri., Mar.  5, 2027");
  ASSERT_TRUE(imported.ok()) << (imported.problems.empty() ? "" : imported.problems[0]);
  EXPECT_EQ(imported.namedSlots, 1);
  std::vector<std::string> lines = SplitCrLf(Card());
  ASSERT_EQ(lines.size(), 481u);
  // Slot k starts at index 4 * (k - 1), so slot 7 is at 24. Its rates follow in the order 1 to 3
  // whatever the column order: 1e2 becomes 100.00, and "2.5 per hour" gives its leading number,
  // padded to six characters.
  EXPECT_EQ(lines[24], "Caf\x82 \"Crew\", Inc.");
  EXPECT_EQ(lines[25], "100.00");
  EXPECT_EQ(lines[26], "  2.50");
  EXPECT_EQ(lines[27], "  3.00");
}

TEST_F(RateCardTest, ImportNamesEveryBadRowAndChangesNothing) {
  WriteCard(FixtureCard());
  ratecard::RateCard card;
  ASSERT_EQ(ratecard::ReadCardFile(card), "");
  std::vector<std::string> lines = SplitCrLf(commands::RateCardCsv(card, commands::TextCells::Guarded));
  // Rows are numbered from the header (row 1): slot k is row k + 1.
  lines[2] = "Personnel,2,Director,120,abc,150,";                    // row 3
  lines[5] = "Personnel,5,Grip \xE2\x82\xAC,1,2,3,";                 // row 6
  lines[6] = "Personnel,6,Twenty-six characters long.,1,2,3,";      // row 7
  lines[7] = "Tape,7,,1,2,3,";                                       // row 8
  lines[8] = "Personnel,1,,1,2,3,";                                  // row 9: slot 1 again, no slot 8
  lines[9] = "Personnel,121,,1,2,,";                                 // row 10
  lines[10] = "Personnel,10,,1,2";                                   // row 11
  lines[11] = "Personnel,11,Bad \xC3,1,2,3,";                        // row 12
  lines[12] = "Personnel,12,\"Tab\there\",1,2,3,";                   // row 13
  const std::string csv = JoinCrLf(lines);

  commands::CardImport imported = commands::ImportRateCardCsv(csv, "Fri., Mar.  5, 2027");
  EXPECT_FALSE(imported.ok());
  // Two faults in one row share an entry, joined by a semicolon. Slots 9 and 10 are missing
  // because their rows hold slot 121 and too few fields. Slot 2 is not missing: its row has a bad
  // rate, but its number could be read.
  const std::vector<std::string> expected = {
      "row 3: rate_2 'abc' is not a rate",
      "row 6: name 'Grip \xE2\x82\xAC': '\xE2\x82\xAC' has no code page 437 form",
      "row 7: name 'Twenty-six characters long.' has 27 characters, at most 25",
      "row 8: slot 7 is in Personnel, not 'Tape'",
      "row 9: slot 1 again (first in row 2)",
      "row 10: slot '121' is not a slot number 1-120; rate_3 '' is not a rate",
      "row 11: 5 fields, the header has 7",
      "row 12: name 'Bad \\xc3' holds byte 0xC3, which is not UTF-8 text",
      "row 13: name 'Tab\\x09here' holds a control character",
      "no row for slot 8, 9, 10",
  };
  EXPECT_EQ(imported.problems, expected);
  // The import is all or nothing: the good rows are not written either.
  EXPECT_EQ(Card(), FixtureCard());

  for (const auto& [text, problem] : std::vector<std::pair<std::string, std::string>>{
           {"", "the file is empty: no header row"},
           {"slot,name,rate_1,rate_2,rate_3,slot\r\n", "row 1: column 'slot' twice"},
           {"\"category,slot\r\n", "row 1: a quoted field is not closed"}}) {
    // The second header also lacks category, but only the first problem is compared.
    imported = commands::ImportRateCardCsv(text, "x");
    ASSERT_FALSE(imported.problems.empty());
    EXPECT_EQ(imported.problems[0], problem);
  }
  EXPECT_EQ(Card(), FixtureCard());
}

}  // namespace
}  // namespace commandstest
