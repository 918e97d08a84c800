// The book's calls on the folder's data set: finds exact and partial, the
// position in name order that steps and name pages share, and what a change
// gives when it cannot be made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/estimate_set.h"
#include "filing_fixture.h"

namespace filingtest {
namespace {

using book::BookStatus;
using book::Version;
using fixture::NamedEstimate;

class BookTest : public FilingTest {
 protected:
  void SetUp() override {
    FilingTest::SetUp();
    Seed({NamedEstimate("RED"), NamedEstimate("BLUE"), NamedEstimate("GREEN")});
    book::TakeEstimateSet(book::SetAccess::Exclusive, false, false);
    ASSERT_EQ(book::OpenTakenSet(book::SetAccess::Exclusive), "");
  }
  void TearDown() override {
    book::CloseTakenSet();
    FilingTest::TearDown();
  }
  book::Book& book = book::CurrentBook();
  EstimateRecord record{};
  Version version;
};

// The text may stand anywhere in the name, but one candidate is tried. "EEN" lands on GREEN, which
// contains it. "ED" also lands on GREEN, which does not, and RED is never reached although it
// would match.
TEST_F(BookTest, APartialFindTakesOnlyTheFirstNameNotLessThanTheText) {
  struct Case {
    std::string text;
    BookStatus status;
    std::string found;
  };
  for (const Case& c : {Case{"GRE", BookStatus::Done, "GREEN"}, Case{"EEN", BookStatus::Done, "GREEN"},
                        Case{"", BookStatus::Done, "BLUE"}, Case{"GRA", BookStatus::NotFound, "GRA"},
                        Case{"ED", BookStatus::NotFound, "ED"}, Case{"ZZZ", BookStatus::NotFound, "ZZZ"}}) {
    // FindPartial writes the found name into its argument and leaves the text alone when nothing
    // is found, so each case works on a copy.
    std::string text = c.text;
    EXPECT_EQ(book.FindPartial(text, record, version).status, c.status) << c.text;
    EXPECT_EQ(text, c.found) << c.text;
    if (c.status == BookStatus::Done) {
      EXPECT_EQ(record.ProjectName.str(), c.found);
    }
  }
  EXPECT_EQ(book.Find("GREEN", record, version).status, BookStatus::Done);
  EXPECT_EQ(book.Find("GREE", record, version).status, BookStatus::NotFound);
}

TEST_F(BookTest, NamePagesMoveThePositionAsStepsDo) {
  std::vector<std::string> names;
  book.Rewind();
  ASSERT_TRUE(book.NextNames(2, names).Done());
  EXPECT_EQ(names, (std::vector<std::string>{"BLUE", "GREEN"}));
  // The page left the position on GREEN, its last name, so one step back gives BLUE.
  ASSERT_TRUE(book.Previous(record, version).Done());
  EXPECT_EQ(record.ProjectName.str(), "BLUE");
  // Five are asked for and two remain: a short page is still Done, and it replaces the earlier
  // names in the vector.
  ASSERT_TRUE(book.NextNames(5, names).Done());
  EXPECT_EQ(names, (std::vector<std::string>{"GREEN", "RED"}));
  // Past the end there is no position: the next step starts again.
  ASSERT_TRUE(book.Next(record, version).Done());
  EXPECT_EQ(record.ProjectName.str(), "BLUE");
  ASSERT_TRUE(book.Find("RED", record, version).Done());
  // RED is the last name. Stepping past it loses the position, so the page after it starts at
  // BLUE.
  EXPECT_EQ(book.Next(record, version).status, BookStatus::NotFound);
  ASSERT_TRUE(book.NextNames(1, names).Done());
  EXPECT_EQ(names, std::vector<std::string>{"BLUE"});
}

TEST_F(BookTest, ChangesSayWhyTheyWereNotMade) {
  EXPECT_EQ(book.File(NamedEstimate("GREEN", 2)).status, BookStatus::NameTaken);
  EXPECT_EQ(book.Delete("WHITE", Version{}).status, BookStatus::NotFound);
  EXPECT_EQ(book.Replace(NamedEstimate("WHITE"), version).status, BookStatus::NotFound);
  EXPECT_TRUE(book.Replace(NamedEstimate("GREEN", 2), version).Done());
  EXPECT_TRUE(book.File(NamedEstimate("WHITE")).Done());
  EXPECT_TRUE(book.Delete("BLUE", Version{}).Done());
  book::CloseTakenSet();
  EXPECT_EQ(FiledNames(), (std::vector<std::string>{"GREEN", "RED", "WHITE"}));
  const EstimateRecord revised = NamedEstimate("GREEN", 2);
  EXPECT_EQ(std::memcmp(&Filed()[0], &revised, sizeof revised), 0);
}

}  // namespace
}  // namespace filingtest
