// The book's calls, the same cases on both books: the folder's data set and
// the book on a PostgreSQL server. Finds exact and partial, the position in
// name order that finds, misses, steps and name pages share, the key order
// of hostile names, what a change gives when it cannot be made, and the
// rate card's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "book/book.h"
#include "book/estimate_set.h"
#include "book/postgres/postgres_book.h"
#include "private_postgres.h"
#include "store/store.h"
#include "test_files.h"

namespace {

using estimate::EstimateRecord;
using book::BookStatus;
using book::Version;
using fixture::NamedEstimate;

enum class Kind { Folder, Server };

class BookContractTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::Server) {
      testsupport::PrivatePostgres& server = testsupport::PrivatePostgres::Shared();
      if (!server.Missing().empty()) GTEST_SKIP() << "PostgreSQL is not installed: " << server.Missing();
      ASSERT_TRUE(server.Started()) << server.Error();
      const std::string database = server.NewBook();
      ASSERT_FALSE(database.empty()) << server.Error();
      book_ = book::NewPostgresBook(server.Conninfo(database, "kate"));
    } else {
      dir_ = std::make_unique<testsupport::TempDir>();
      store::InitStore();
      ASSERT_EQ(book::TakeEstimateSet(book::SetAccess::Exclusive, true, false).state,
                book::TakenSet::State::Created);
      book_ = book::NewFolderBook();
    }
  }
  void TearDown() override {
    if (book_) book_->Close();
    book::ResetFolderSetState();
    book::ResetBookState();
  }

  void File(const std::vector<std::string>& names) {
    for (const std::string& name : names) ASSERT_TRUE(book_->File(NamedEstimate(name)).Done()) << name;
  }
  // Every name, walking forward from no position.
  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    book_->Rewind();
    while (book_->Next(record, version).Done()) names.push_back(record.ProjectName.str());
    return names;
  }
  std::string Stepped(bool forward) {
    BookStatus status = (forward ? book_->Next(record, version) : book_->Previous(record, version)).status;
    return status == BookStatus::Done ? record.ProjectName.str() : "(end)";
  }

  std::unique_ptr<testsupport::TempDir> dir_;
  std::unique_ptr<book::Book> book_;
  EstimateRecord record{};
  Version version;
};

TEST_P(BookContractTest, APartialFindTakesOnlyTheFirstNameNotLessThanTheText) {
  File({"RED", "BLUE", "GREEN"});
  struct Case {
    std::string text;
    BookStatus status;
    std::string found;
  };
  for (const Case& c : {Case{"GRE", BookStatus::Done, "GREEN"}, Case{"EEN", BookStatus::Done, "GREEN"},
                        Case{"", BookStatus::Done, "BLUE"}, Case{"GRA", BookStatus::NotFound, "GRA"},
                        Case{"ED", BookStatus::NotFound, "ED"}, Case{"ZZZ", BookStatus::NotFound, "ZZZ"}}) {
    std::string text = c.text;
    EXPECT_EQ(book_->FindPartial(text, record, version).status, c.status) << c.text;
    EXPECT_EQ(text, c.found) << c.text;
    if (c.status == BookStatus::Done) {
      EXPECT_EQ(record.ProjectName.str(), c.found);
    }
  }
  EXPECT_EQ(book_->Find("GREEN", record, version).status, BookStatus::Done);
  EXPECT_EQ(book_->Find("GREE", record, version).status, BookStatus::NotFound);
}

TEST_P(BookContractTest, FindsMissesAndStepsLeaveThePositionAsTheIndexDoes) {
  File({"D", "B", "F"});
  struct Case {
    std::string find;  // looked up first (found or not)
    std::vector<bool> steps;  // true forward
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"D", {true, true, true}, {"F", "(end)", "B"}},
      {"D", {false, false, false}, {"B", "(end)", "F"}},
      // A miss stands at the greatest name below the one asked for.
      {"C", {true}, {"D"}},
      {"C", {false, false}, {"(end)", "F"}},
      {"A", {true}, {"B"}},   // below every name: no position
      {"A", {false}, {"F"}},
      {"G", {true, false}, {"(end)", "F"}},
  };
  for (const Case& c : cases) {
    book_->Rewind();
    book_->Find(c.find, record, version);
    std::vector<std::string> seen;
    for (bool forward : c.steps) seen.push_back(Stepped(forward));
    EXPECT_EQ(seen, c.expected) << "after finding " << c.find;
  }
}

TEST_P(BookContractTest, NamePagesMoveThePositionAsStepsDo) {
  File({"RED", "BLUE", "GREEN"});
  std::vector<std::string> names;
  book_->Rewind();
  ASSERT_TRUE(book_->NextNames(2, names).Done());
  EXPECT_EQ(names, (std::vector<std::string>{"BLUE", "GREEN"}));
  EXPECT_EQ(Stepped(false), "BLUE");
  ASSERT_TRUE(book_->NextNames(5, names).Done());
  EXPECT_EQ(names, (std::vector<std::string>{"GREEN", "RED"}));
  EXPECT_EQ(Stepped(true), "BLUE");  // past the end: the walk starts again
  ASSERT_TRUE(book_->Find("RED", record, version).Done());
  EXPECT_EQ(Stepped(true), "(end)");
  ASSERT_TRUE(book_->NextNames(1, names).Done());
  EXPECT_EQ(names, std::vector<std::string>{"BLUE"});
}

// A walk gives every estimate whole in name order, more than one fetch of
// them, wherever the position stood, and leaves none.
TEST_P(BookContractTest, AWalkGivesEveryEstimateWholeInNameOrderAndLeavesNoPosition) {
  std::vector<std::string> names;
  for (int i = 700; i > 0; --i) names.push_back(std::string("N").append(std::to_string(i)));
  File(names);
  std::sort(names.begin(), names.end());
  ASSERT_TRUE(book_->Find("N600", record, version).Done());
  std::vector<std::string> walked;
  bool whole = true;
  ASSERT_TRUE(book_->Walk([&](const EstimateRecord& e) {
                      walked.push_back(e.ProjectName.str());
                      const EstimateRecord filed = NamedEstimate(e.ProjectName.str());
                      whole &= std::memcmp(&e, &filed, sizeof e) == 0;
                    })
                  .Done());
  EXPECT_EQ(walked, names);
  EXPECT_TRUE(whole);
  EXPECT_EQ(Stepped(true), names.front());
}

TEST_P(BookContractTest, NamesComeInTheOrderOfTheirBytesWhateverTheyHold) {
  // Lower case after upper case (the database's collation would put a
  // beside A), code page 437's upper half after both, a prefix before what
  // it begins, quotes and SQL as plain characters.
  const std::vector<std::string> names = {
      "ab", "AB", "AZ", "A", "B", "\x80" "CHARLIE", "\xFF", "O'BRIEN\"; DROP TABLE X; --", "a", "Z\x01", "",
      std::string(80, 'M'), "'", "\\x41", "%_"};
  File(names);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
  });
  EXPECT_EQ(Walk(), sorted);
  std::vector<std::string> paged, page;
  book_->Rewind();
  while (book_->NextNames(3, page).Done() && !page.empty()) paged.insert(paged.end(), page.begin(), page.end());
  EXPECT_EQ(paged, sorted);
  for (const std::string& name : names) {
    EXPECT_TRUE(book_->Find(name, record, version).Done()) << name;
    EXPECT_EQ(record.ProjectName.str(), name);
  }
  // A name is cut to 80 characters before it is looked up.
  EXPECT_TRUE(book_->Find(std::string(95, 'M'), record, version).Done());
  EXPECT_TRUE(book_->Delete(std::string(81, 'M'), Version{}).Done());
  EXPECT_EQ(book_->Find(std::string(80, 'M'), record, version).status, BookStatus::NotFound);
}

TEST_P(BookContractTest, ChangesSayWhyTheyWereNotMade) {
  File({"RED", "BLUE", "GREEN"});
  EXPECT_EQ(book_->File(NamedEstimate("GREEN", 2)).status, BookStatus::NameTaken);
  EXPECT_EQ(book_->Delete("WHITE", Version{}).status, BookStatus::NotFound);
  EXPECT_EQ(book_->Replace(NamedEstimate("WHITE"), version).status, BookStatus::NotFound);
  ASSERT_TRUE(book_->Find("GREEN", record, version).Done());
  EXPECT_TRUE(book_->Replace(NamedEstimate("GREEN", 2), version).Done());
  EXPECT_TRUE(book_->File(NamedEstimate("WHITE")).Done());
  ASSERT_TRUE(book_->Find("BLUE", record, version).Done());
  EXPECT_TRUE(book_->Delete("BLUE", version).Done());
  EXPECT_EQ(Walk(), (std::vector<std::string>{"GREEN", "RED", "WHITE"}));
  ASSERT_TRUE(book_->Find("GREEN", record, version).Done());
  const EstimateRecord revised = NamedEstimate("GREEN", 2);
  EXPECT_EQ(std::memcmp(&record, &revised, sizeof revised), 0);
  EXPECT_TRUE(book_->MayChange(book::BookPart::Estimates).Done());
  EXPECT_TRUE(book_->MayChange(book::BookPart::RateCard).Done());
}

TEST_P(BookContractTest, TheRateCardIsKeptByteForByte) {
  std::string bytes;
  EXPECT_EQ(book_->ReadRateCard(bytes, version).status, BookStatus::NotFound);
  std::string card = testsupport::ReadTestData("ratecard/fixture_card.dat");
  ASSERT_TRUE(book_->WriteRateCard(card, version).Done());
  ASSERT_TRUE(book_->ReadRateCard(bytes, version).Done());
  EXPECT_EQ(bytes, card);
  card[7] = '\xDB';
  ASSERT_TRUE(book_->WriteRateCard(card, version).Done());
  ASSERT_TRUE(book_->ReadRateCard(bytes, version).Done());
  EXPECT_EQ(bytes, card);
}

INSTANTIATE_TEST_SUITE_P(BothBooks, BookContractTest, ::testing::Values(Kind::Folder, Kind::Server),
                         [](const ::testing::TestParamInfo<Kind>& side) {
                           return side.param == Kind::Folder ? "Folder" : "Server";
                         });

}  // namespace
