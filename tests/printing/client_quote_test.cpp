// The client quote of a filed estimate, and the letterhead file it is laid
// out under.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "estimate_fixture.h"
#include "printing/printing.h"
#include "ratecard/ratecard.h"
#include "test_files.h"

namespace {

using estimate::EstimateRecord;
using printing::Letterhead;

// The fixture card's item names, as the quote reads them from the card.
ratecard::RateCard FixtureNames() {
  ratecard::RateCard card;
  // Slots are numbered from 1 while the name array starts at 0, so slot 1 goes to ItemName[0].
  for (int slot = 1; slot <= ratecard::kSlots; ++slot) card.ItemName[slot - 1] = fixture::ItemName(slot);
  return card;
}

// An empty answer from ParseLetterhead means that it found no fault. The check is an EXPECT
// because gtest's ASSERT macros return without a value and cannot stand in a function that returns
// one; after a fault the test goes on with whatever was parsed.
Letterhead SampleLetterhead() {
  Letterhead head;
  std::string why = printing::ParseLetterhead(testsupport::ReadTestData("printing/CQ-LETTERHEAD.TXT"), head);
  EXPECT_EQ(why, "");
  return head;
}

// Cuts a printout at its form feeds, each of which ends a page. "A\f\r\nB\f\r\n" gives "A" and
// "B": the first feed is at 1, the search resumes at 2, the "\r\n" there is skipped, and B runs
// from 4 to the feed at 5. Text after the last feed is dropped, so a printout without a feed has
// no pages.
std::vector<std::string> Pages(const std::string& printout) {
  std::vector<std::string> pages;
  size_t start = 0;
  for (size_t feed; (feed = printout.find('\f', start)) != std::string::npos; start = feed + 1) {
    if (printout.compare(start, 2, "\r\n") == 0) start += 2;  // the line end of the form feed's line
    pages.push_back(printout.substr(start, feed - start));
  }
  return pages;
}

TEST(ClientQuote, SampleEstimateMatchesTheGoldenQuote) {
  const Letterhead head = SampleLetterhead();
  const std::string quote = printing::ClientQuote(fixture::SampleEstimate(), FixtureNames(), &head);
  EXPECT_EQ(quote, testsupport::ReadTestData("printing/sample_quote.prn"));
  EXPECT_EQ(Pages(quote).size(), 1u);
  if (const char* out = std::getenv("CINQUOTE_WRITE_QUOTE")) { std::FILE* f = std::fopen(out, "wb"); std::fwrite(quote.data(), 1, quote.size(), f); std::fclose(f); }
}

// Splits at "\r\n" and keeps empty lines as empty strings, so an index into the result is a row of
// the page. A last piece without its line end is dropped.
std::vector<std::string> LinesOf(const std::string& page) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = page.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(page.substr(start, end - start));
  return lines;
}

// With position 0, rfind can match only at the start of the text; it does not search the rest as
// find would.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Every slot priced, every misc item used: several pages. Each page holds
// at most 64 lines and says which of how many it is; every priced line is
// there once; a category head never ends a page and a category carried over
// says so; the column heads stand over the table on every page; the total
// comes once after the table, the closing lines last.
TEST(ClientQuote, ALongQuoteIsCutIntoNumberedPagesWithoutLosingOrSplittingAnything) {
  EstimateRecord e = fixture::SampleEstimate();
  // One unit and a number of 1 at the rate 10 + i make the amount 10 + i, so the rows agree with
  // themselves: slot 1 comes to 10, slot 2 to 11, and none is zero.
  for (int i = 0; i < estimate::kLines; ++i) {
    e.LineRate[i] = fixture::Value(10 + i);
    e.LineUnits[i] = fixture::Value(1);
    e.LineNumber[i] = fixture::Value(1);
    e.LineAmount[i] = fixture::Value(10 + i);
  }
  for (int k = 0; k < estimate::kMiscItems; ++k) {
    e.MiscText[k].set("Expense " + std::to_string(k + 1));
    e.MiscAmount[k] = fixture::Value(k + 1);
  }
  ratecard::RateCard card = FixtureNames();
  for (int slot = 1; slot <= ratecard::kSlots; ++slot) card.ItemName[slot - 1] = "Slot " + std::to_string(slot);
  const Letterhead head = SampleLetterhead();
  const std::vector<std::string> pages = Pages(printing::ClientQuote(e, card, &head));
  ASSERT_GE(pages.size(), 3u);
  const std::string of = " of " + std::to_string(pages.size());
  std::vector<int> seen(estimate::kLines, 0);
  const char* heads[] = {"PERSONNEL", "TAPE STOCK", "PRODUCTION FACILITIES", "DUPLICATING & TRANSFER",
                         "REMOTE PRODUCTION", "POST PRODUCTION", "MISCELLANEOUS"};
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const std::vector<std::string> lines = LinesOf(pages[p]);
    ASSERT_LE(lines.size(), 64u);
    // Rows count from 0, so the tag is expected on the sixth line of the first page and on the
    // first line of the others.
    const size_t tagRow = p == 0 ? 5 : 0;  // under the letterhead on the first page
    const std::string tag = "Page " + std::to_string(p + 1) + of;
    // The tag has to end in column 80: "Page 1 of 3" has 11 characters, so it is looked for from
    // index 69.
    EXPECT_EQ(lines[tagRow].substr(80 - tag.size()), tag) << lines[tagRow];
    EXPECT_EQ(lines[tagRow].size(), 80u);
    bool table = false, headsAbove = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (StartsWith(line, "Item ") && line.find("Amount") != std::string::npos) headsAbove = true;
      // The blank after the number keeps slot 1 from matching the line of slot 12.
      for (int slot = 1; slot <= estimate::kLines; ++slot)
        if (StartsWith(line, "  Slot " + std::to_string(slot) + " ")) {
          ++seen[slot - 1];
          table = true;
        }
      for (const char* h : heads) {
        // The whole line is compared, so "PERSONNEL (continued)" does not count as a head here.
        if (line == h) {
          EXPECT_LT(i + 1, lines.size()) << h << " ends the page";
        }
      }
      if (line.find(" (continued)") != std::string::npos) {
        EXPECT_TRUE(StartsWith(lines[i + 1], "  ")) << "a line of the category follows";
      }
    }
    // Only slot lines set the table flag, so a page with just miscellaneous items or the total may
    // do without column heads.
    if (table) {
      EXPECT_TRUE(headsAbove) << "column heads over the table";
    }
    if (p > 0 && table) {
      // What opens the page's table: a category's head, or its "(continued)".
      auto rule = std::find(lines.begin(), lines.end(), std::string(80, '-'));
      // An ASSERT, because the line after the rule is read next and there is none to read if the
      // rule was not found.
      ASSERT_NE(rule, lines.end());
      const std::string& opening = *(rule + 1);
      EXPECT_TRUE(opening.find(" (continued)") != std::string::npos ||
                  std::find(std::begin(heads), std::end(heads), opening) != std::end(heads))
          << opening;
    }
  }
  // A count of 0 is a line lost at a page break, 2 a line printed on both sides of it.
  for (int slot = 1; slot <= estimate::kLines; ++slot) EXPECT_EQ(seen[slot - 1], 1) << "slot " << slot;
  // The total once, after the last line of the table.
  std::vector<std::string> all;
  for (const std::string& page : pages)
    for (const std::string& line : LinesOf(page)) all.push_back(line);
  auto isTotal = [](const std::string& l) { return l.find(" TOTAL ") != std::string::npos; };
  EXPECT_EQ(std::count_if(all.begin(), all.end(), isTotal), 1);
  // Without a total this would be all.end(), and the none_of check would pass on an empty range;
  // the count before it reports that case.
  auto total = std::find_if(all.begin(), all.end(), isTotal);
  EXPECT_TRUE(std::none_of(total, all.end(), [](const std::string& l) { return StartsWith(l, "  Slot "); }));
  EXPECT_EQ(all.back(), head.closing.back());
}

TEST(ClientQuote, WithoutALetterheadTheQuoteOpensWithItsTitle) {
  const std::string quote = printing::ClientQuote(fixture::SampleEstimate(), FixtureNames(), nullptr);
  const std::vector<std::string> lines = LinesOf(Pages(quote).at(0));
  // The title's 9 characters, 60 blanks and the tag's 11 fill the 80 columns. The job name below
  // has 20 characters, so 30 blanks centre it.
  EXPECT_EQ(lines[0], "QUOTATION" + std::string(60, ' ') + "Page 1 of 1");
  EXPECT_EQ(lines[1], std::string(30, ' ') + "ACME SPRING CAMPAIGN");
  EXPECT_EQ(printing::ClientQuoteTitle(fixture::SampleEstimate()), "Quote ACME SPRING CAMPAIGN");
}

TEST(Letterhead, ReadsItsFieldsAndNamesTheLineOfEveryFault) {
  {
    Letterhead head;
    // One text mixes what the parser has to accept: a byte order mark, a comment, an empty line,
    // field names in upper and lower case, blanks around a value, and both kinds of line end.
    ASSERT_EQ(printing::ParseLetterhead("\xEF\xBB\xBF# comment\r\n\r\nCOMPANY:  Caf\xC3\xA9 Films  \r\n"
                                        "address: 1 Rue\nPhone: 12\nclosing: \xC2\xA3 net\n",
                                        head),
              "");
    // The fields are kept in code page 437: the UTF-8 bytes C3 A9 become the single byte 82, and
    // C2 A3 in the closing line becomes 9C.
    EXPECT_EQ(head.company, "Caf\x82 Films");
    EXPECT_EQ(head.address, std::vector<std::string>{"1 Rue"});
    EXPECT_EQ(head.phone, "12");
    EXPECT_EQ(head.closing, std::vector<std::string>{"\x9C net"});
  }
  // The expected message is compared whole, with the number of the line at fault. The cases
  // without a company line and the one for the size name no line, as their fault belongs to the
  // whole text.
  struct Case {
    std::string text;
    std::string why;
  } cases[] = {
      {"", "it has no 'company:' line with the company's name"},
      {"address: 1 Rue\n", "it has no 'company:' line with the company's name"},
      {"company: A\ncompany: B\n", "line 2: a second company line"},
      {"company: A\nadress: 1 Rue\n", "line 2: not a field: each line is 'NAME: value', NAME one of company, "
                                       "address, phone, email, web or closing"},
      {"company: A\njust words\n", "line 2: not a field: each line is 'NAME: value', NAME one of company, "
                                    "address, phone, email, web or closing"},
      {"company: \xE2\x82\xAC Films\n", "line 1: the company holds a character that code page 437 lacks (or "
                                          "bytes that are no UTF-8)"},
      {"company: A\x1B[2J\n", "line 1: the company holds a control character"},
      {"company: A\nphone: " + std::string(79, '9') + "\n", "line 2: the phone is longer than 78 characters"},
      {"company: A\naddress: 1\naddress: 2\naddress: 3\naddress: 4\naddress: 5\n", "line 6: more than 4 address lines"},
      {"company: A\n" + std::string(16 * 1024, '#'), "it is longer than 16 KB"},
  };
  // The limits are passed narrowly: 79 characters against 78, a fifth address against four, and 11
  // + 16384 bytes against 16 KB. Each case gets a fresh Letterhead, so that no field is left over
  // from the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Letterhead head;
    EXPECT_EQ(printing::ParseLetterhead(c.text, head), c.why);
  }
}

}  // namespace
