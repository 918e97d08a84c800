// The book on its own: this program links every object of the book's
// library and neither the console nor any screen (tests/book/CMakeLists.txt
// refuses the build otherwise), so a call from the book into the screens'
// code cannot link. What the book then gives back on opening for the
// screens, instead of showing it: the kind, the message, the notices.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "book/book.h"
#include "book/estimate_set.h"
#include "book/postgres/postgres_book.h"
#include "private_postgres.h"
#include "store/store.h"
#include "test_files.h"

namespace {

using book::BookNotice;
using book::BookOpening;

estimate::EstimateRecord Named(const char* name) {
  estimate::EstimateRecord record{};
  record.ProjectName.set(name);
  return record;
}

class FolderBookOpening : public ::testing::Test {
 protected:
  void SetUp() override { store::InitStore(); }
  void TearDown() override {
    if (book_) book_->Close();
    book::ResetFolderSetState();
    book::ResetBookState();
  }
  BookOpening Open() {
    book_ = book::NewFolderBook();
    return book_->OpenForScreens();
  }
  // Two estimates filed, the set closed, and its index taken away: the next
  // opening rebuilds it.
  void FileTwoAndLoseTheIndex() {
    ASSERT_TRUE(Open().Opened());
    ASSERT_TRUE(book_->File(Named("ALPHA")).Done());
    ASSERT_TRUE(book_->File(Named("BRAVO")).Done());
    book_->Close();
    book::ResetFolderSetState();
    ASSERT_EQ(std::remove(book::kIndexFileName), 0);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<book::Book> book_;
};

TEST_F(FolderBookOpening, AnEmptyFolderGetsANewDataSetAndNothingToSay) {
  const BookOpening opening = Open();
  EXPECT_EQ(opening.kind, BookOpening::Kind::Opened);
  EXPECT_EQ(opening.message, "");
  EXPECT_TRUE(opening.notices.empty());
  EXPECT_TRUE(dir_.Exists(book::kDataFileName));
}

TEST_F(FolderBookOpening, ARebuiltIndexIsANoticeWithItsCount) {
  FileTwoAndLoseTheIndex();
  const BookOpening opening = Open();
  ASSERT_TRUE(opening.Opened()) << opening.message;
  ASSERT_EQ(opening.notices.size(), 1u);
  EXPECT_EQ(opening.notices[0].kind, BookNotice::Kind::IndexRebuilt);
  EXPECT_EQ(opening.notices[0].estimates, 2);
  EXPECT_EQ(opening.notices[0].setAside, 0);
}

TEST_F(FolderBookOpening, ADataSetAnotherCopyHoldsIsRefusedWithTheReason) {
  ASSERT_TRUE(Open().Opened());
  book_->Close();
  book::ResetFolderSetState();
  const int holder = open(book::kDataFileName, O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const BookOpening opening = Open();
  close(holder);
  EXPECT_EQ(opening.kind, BookOpening::Kind::Refused);
  EXPECT_EQ(opening.message, "The estimate data set is in use by another copy of the program.");
}

TEST(ServerBookOpening, AServerNoOneAnswersOnIsUnreachable) {
  // Nothing listens on port 1 of the loopback: the connection is refused.
  std::unique_ptr<book::Book> server = book::NewPostgresBook("host=127.0.0.1 port=1 dbname=office");
  const BookOpening opening = server->OpenForScreens();
  EXPECT_EQ(opening.kind, BookOpening::Kind::Unreachable);
  EXPECT_EQ(opening.message.rfind("The estimate book office on 127.0.0.1:1 cannot be opened: ", 0), 0u)
      << opening.message;
  EXPECT_TRUE(opening.notices.empty());
}

TEST(ServerBookOpening, ADatabaseThatIsNoBookIsRefused) {
  testsupport::PrivatePostgres& server = testsupport::PrivatePostgres::Shared();
  if (!server.Missing().empty()) GTEST_SKIP() << "PostgreSQL is not installed: " << server.Missing();
  ASSERT_TRUE(server.Started()) << server.Error();
  const std::string database = server.NewDatabase();
  ASSERT_FALSE(database.empty()) << server.Error();
  std::unique_ptr<book::Book> notABook = book::NewPostgresBook(server.Conninfo(database));
  const BookOpening opening = notABook->OpenForScreens();
  EXPECT_EQ(opening.kind, BookOpening::Kind::Refused);
  EXPECT_NE(opening.message.find(" cannot be opened: "), std::string::npos) << opening.message;
  notABook->Close();
}

}  // namespace
