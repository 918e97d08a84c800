// The client quote of a filed estimate, and the letterhead file it is laid
// out under.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/text.h"
#include "estimate/record.h"
#include "estimate_fixture.h"
#include "printer/printer.h"
#include "printing/office_settings.h"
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

// --- the office's settings on the quote -----------------------------------

printing::OfficeSettings Settings(const std::string& text) {
  printing::OfficeSettings settings;
  EXPECT_EQ(printing::ParseOfficeSettings(text, settings), "") << text;
  return settings;
}

// The sample quote under the letterhead, dated 5 January 2027, in UTF-8.
std::string SettledQuote(const std::string& settings, const std::string& number = "") {
  static const Letterhead head = SampleLetterhead();
  printing::QuoteFace face;
  face.letterhead = &head;
  face.number = number;
  face.date = console::DayNumber(1, 5, 2027);
  face.settings = Settings(settings);
  return printing::ClientQuote(fixture::SampleEstimate(), FixtureNames(), face, printer::Encoding::Utf8);
}

std::vector<std::string> AllLines(const std::string& quote) {
  std::vector<std::string> all;
  for (const std::string& page : Pages(quote))
    for (const std::string& line : LinesOf(page)) all.push_back(line);
  return all;
}

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The first page as an office sends it: VAT with a zero-rated category,
// its markup and a discount, the pound's sign and code, the number, the
// validity.
TEST(ClientQuote, TheFirstPageCarriesTheOfficesCurrencyFiguresAndValidity) {
  const std::string quote =
      SettledQuote("currency: \xC2\xA3\ncurrency-code: GBP\nmarkup: 10%\ndiscount: 5%\ntax: VAT 20%\n"
                   "zero-rated: Tape Stock\nvalid-days: 30\nterms: Payment within 30 days of the invoice date.\n"
                   "acceptance: yes\n",
                   "Q-2027-0042");
  const std::vector<std::string> pages = Pages(quote);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(LinesOf(pages[0]), (std::vector<std::string>{
      "Northlight Video Productions Ltd",
      "12 Harbour Street",
      "Bristol BS1 4QA",
      "Phone +44 117 496 0000    quotes@northlight.example    www.northlight.example",
      std::string(80, '='),
      "QUOTATION Q-2027-0042                                                Page 1 of 2",
      "                              ACME SPRING CAMPAIGN",
      "",
      "Client:      Acme Productions              Quote date: Tue., Jan.  5, 2027",
      "Contact:     John Smith                    Valid until Thu., Feb.  4, 2027",
      "Phone:       (555) 123-4567                Start:      Mon., Jan.  4, 2027",
      "Address:     12 Main Street                Completion: Fri., Jan. 15, 2027",
      "             Suite 4                       Prepared by Mary Jones",
      "             Springfield",
      "",
      "Item                                        Rate GBP   Units     No.  Amount GBP",
      std::string(80, '-'),
      "PERSONNEL",
      "  Producer                                   \u00a3450.00       2       1     \u00a3900.00",
      "  Director                                   \u00a3650.00       2       1    \u00a31300.00",
      "  Camera Operator                            \u00a3325.50       2       2    \u00a31302.00",
      "                                                  Personnel subtotal    \u00a33502.00",
      "",
      "TAPE STOCK",
      "  One Inch Tape                               \u00a345.00      10             \u00a3450.00",
      "  Betacam SP                                  \u00a338.75       4             \u00a3155.00",
      "                                                 Tape Stock subtotal     \u00a3605.00",
      "",
      "PRODUCTION FACILITIES",
      "  Studio A                                  \u00a31200.00       1       2    \u00a32400.00",
      "                                      Production Facilities subtotal    \u00a32400.00",
      "",
      "DUPLICATING & TRANSFER",
      "  Item 61                                     \u00a312.00       3       1      \u00a336.00",
      "                                     Duplicating & Transfer subtotal      \u00a336.00",
      "",
      "REMOTE PRODUCTION",
      "  Remote Truck                              \u00a32500.00      40       1  \u00a3100000.00",
      "                                          Remote Production subtotal  \u00a3100000.00",
      "",
      "POST PRODUCTION",
      "  Online Edit                                \u00a3275.00       8       1    \u00a32200.00",
      "  Audio Sweetening                            \u00a395.00       6       1     \u00a3570.00",
      "                                            Post Production subtotal    \u00a32770.00",
      "",
      "MISCELLANEOUS",
      "  Catering                                                               \u00a3350.00",
      "  Miscellaneous                                                           \u00a325.00",
      "  Location permit                                                        \u00a3120.00",
      "                                              Miscellaneous subtotal     \u00a3495.00",
      "",
      std::string(80, '='),
      "                                                            Subtotal  \u00a3109808.00",
      "                                                          Markup 10%   \u00a310980.80",
      "                                                         Discount 5%   -\u00a36039.44",
      "                                                                 Net  \u00a3114749.36",
      "                                               VAT 20% on \u00a3114117.14   \u00a322823.43",
      "                                                           TOTAL GBP  \u00a3137572.79",
      std::string(80, '='),
      "  Zero-rated for VAT: Tape Stock.",
      "",
  }));
  // The page after it: the header again, no column heads over what is no
  // line of the table.
  EXPECT_EQ(LinesOf(pages[1]), (std::vector<std::string>{
      "Northlight Video Productions Ltd                      Q-2027-0042    Page 2 of 2",
      "                              ACME SPRING CAMPAIGN",
      std::string(80, '='),
      "",
      "Remarks:",
      "  Two day shoot",
      "  Client supplies props",
      "",
      "Payment terms: Payment within 30 days of the invoice date.",
      "",
      "Accepted for Acme Productions, on the terms above:",
      "",
      "Name: _______________________________    Signature: ____________________________",
      "",
      "Position: ___________________________    Date: _________________________________",
      "",
      "Prices in pounds sterling (\u00a3), excluding VAT; payment within 30 days.",
      "This quote is valid for 30 days from its date.",
      "Thank you for asking us. We look forward to working with you.",
  }));
  EXPECT_EQ(printing::ClientQuoteTitle(fixture::SampleEstimate(), "Q-2027-0042"), "Q-2027-0042 ACME SPRING CAMPAIGN");
}

// Each setting alone against the quote without settings (the golden one,
// in UTF-8): the lines it brings, and the lines it takes away.
TEST(ClientQuote, EachSettingChangesOnlyWhatItIsFor) {
  const std::vector<std::string> plain = AllLines(SettledQuote(""));
  {
    printing::QuoteFace face;
    const Letterhead head = SampleLetterhead();
    face.letterhead = &head;
    face.date = console::DayNumber(1, 5, 2027);
    std::string golden = testsupport::ReadTestData("printing/sample_quote.prn");
    golden.replace(golden.find("Tue., Dec. 22, 2026"), 19, "Tue., Jan.  5, 2027");
    EXPECT_EQ(printing::ClientQuote(fixture::SampleEstimate(), FixtureNames(), face), golden)
        << "no settings: the design's quote, dated the day it is made";
  }
  const std::string total = "                                                               TOTAL   109808.00";
  struct Case {
    const char* settings;
    std::vector<std::string> brought, takenAway;
    bool othersKept = true;  // every other line as it was
  } cases[] = {
      {"dates: dd/mm/yy\n", {}, {}},
      {"currency: \xC2\xA3\n",
       {"  Producer                                   \u00a3450.00       2       1     \u00a3900.00",
        "                                                               TOTAL  \u00a3109808.00"},
       {"  Producer                                    450.00       2       1      900.00", total},
       false},
      {"currency-code: GBP\n",
       {"Item                                        Rate GBP   Units     No.  Amount GBP",
        "                                                           TOTAL GBP   109808.00"},
       {"Item                                            Rate   Units     No.      Amount", total},
       false},
      {"markup: Agency fee 12.5%\nmarkup-on-misc: no\n",
       {"                                                            Subtotal   109808.00",
        "                                                    Agency fee 12.5%    13664.13",
        "                                                                 Net   123472.13",
        "                                                               TOTAL   123472.13",
        "  Agency fee on the priced lines only, not on the miscellaneous items."},
       {total}},
      {"contingency: 5%\n",
       {"                                                      Contingency 5%     5490.40",
        "                                                               TOTAL   115298.40"},
       {total}},
      {"discount: 808\n",
       {"                                                            Discount     -808.00",
        "                                                                 Net   109000.00"},
       {total}},
      {"tax: VAT 20%\n",
       {"                                                             VAT 20%    21961.60",
        "                                                               TOTAL   131769.60"},
       {total}},
      {"valid-days: 30\n", {"Contact:     John Smith                    Valid until Thu., Feb.  4, 2027"}, {}},
      {"terms: Net 30 days.\n", {"Payment terms: Net 30 days."}, {}},
      {"acceptance: yes\n", {"Accepted for Acme Productions, on the terms above:"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const std::vector<std::string> lines = AllLines(SettledQuote(c.settings));
    for (const std::string& line : c.brought) EXPECT_TRUE(Holds(lines, line) && !Holds(plain, line)) << "[" << line << "]";
    for (const std::string& line : c.takenAway) EXPECT_TRUE(Holds(plain, line) && !Holds(lines, line)) << line;
    // Every other line of the plain quote is still there.
    // Every other line of the plain quote is still there (the client's rows
    // but the first move down a row beside "Valid until").
    for (const std::string& line : plain) {
      if (!c.othersKept) break;
      const bool beside = line.find("QUOTATION ") == 0 || line.find("Contact:") == 0 || line.find("Phone:") == 0 || line.find("Address:") == 0 ||
                          line.find("             S") == 0;
      if (std::find(c.takenAway.begin(), c.takenAway.end(), line) == c.takenAway.end() && !beside) {
        EXPECT_TRUE(Holds(lines, line)) << "lost: " << line;
      }
    }
  }
  EXPECT_EQ(AllLines(SettledQuote("", "Q-2027-0042"))[5],
            "QUOTATION Q-2027-0042                                                Page 1 of 1");
}

// A sign that code page 437 lacks: as it is where the printout is UTF-8;
// left out for the printer file, its code standing in the heads and on the
// total.
TEST(ClientQuote, ASignOutsideCodePage437PrintsWhereTheDestinationTakesUtf8) {
  printing::QuoteFace face;
  face.settings = Settings("currency: \xE2\x82\xAC\ncurrency-code: EUR\n");
  const EstimateRecord e = fixture::SampleEstimate();
  const std::vector<std::string> utf8 = AllLines(printing::ClientQuote(e, FixtureNames(), face, printer::Encoding::Utf8));
  EXPECT_TRUE(Holds(utf8, "                                                           TOTAL EUR  \u20ac109808.00"));
  const std::string cp437 = printing::ClientQuote(e, FixtureNames(), face, printer::Encoding::Cp437);
  const std::vector<std::string> bytes = AllLines(cp437);
  EXPECT_TRUE(Holds(bytes, "                                                           TOTAL EUR   109808.00"));
  EXPECT_TRUE(Holds(bytes, "Item                                        Rate EUR   Units     No.  Amount EUR"));
  EXPECT_EQ(cp437.find('?'), std::string::npos);
  // A pound is in the code page: the printer file gets its byte.
  face.settings = Settings("currency: \xC2\xA3\n");
  EXPECT_TRUE(Holds(AllLines(printing::ClientQuote(e, FixtureNames(), face, printer::Encoding::Cp437)),
                    "                                                               TOTAL  \x9C" "109808.00"));
}

// A quote whose summary is carried to a page of its own: that page opens
// with the page header, and no column heads stand over it.
TEST(ClientQuote, APageWithoutLinesOfTheTableHasNoColumnHeads) {
  EstimateRecord e = fixture::SampleEstimate();
  for (int i = 4; i < 9; ++i) e.LineAmount[i] = fixture::Value(1);
  for (int k = 3; k < estimate::kMiscItems; ++k) {
    e.MiscText[k].set("Expense " + std::to_string(k + 1));
    e.MiscAmount[k] = fixture::Value(1);
  }
  const Letterhead head = SampleLetterhead();
  const std::vector<std::string> pages = Pages(printing::ClientQuote(e, FixtureNames(), &head));
  ASSERT_EQ(pages.size(), 2u);
  const std::vector<std::string> second = LinesOf(pages[1]);
  ASSERT_GE(second.size(), 6u);
  EXPECT_EQ(second[0], "Northlight Video Productions Ltd" + std::string(37, ' ') + "Page 2 of 2");
  EXPECT_EQ(second[2], std::string(80, '='));
  EXPECT_EQ(second[4], std::string(80, '=')) << "the summary follows the header at once";
  EXPECT_NE(second[5].find(" TOTAL "), std::string::npos) << second[5];
  for (const std::string& line : second) EXPECT_NE(line.substr(0, 5), "Item ") << line;
}

}  // namespace
