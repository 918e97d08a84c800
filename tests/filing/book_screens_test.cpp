// The screens of an operator sharing one book on a server with others: what
// another operator does between two keys of this one (a revision, a
// deletion, the same new name, a new rate card), the read-only roles, the
// server stopped under an open session, and a book that cannot be opened.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "filing_fixture.h"
#include "filing_fixture_server.h"
#include "private_postgres.h"
#include "test_files.h"

namespace filingtest {
namespace {

using book::BookStatus;
using book::Version;
using fixture::NamedEstimate;
using testsupport::PrivatePostgres;

// Another operator at another machine, on the same book.
class Colleague {
 public:
  explicit Colleague(const std::string& role) : book_(book::NewPostgresBook(BookConninfo(role))) {}
  void Revise(const std::string& name, const std::string& client) {
    EstimateRecord record{};
    Version version;
    ASSERT_TRUE(book_->Find(name, record, version).Done());
    record.ClientName.set(client);
    ASSERT_TRUE(book_->Replace(record, version).Done());
  }
  void Delete(const std::string& name) { ASSERT_TRUE(book_->Delete(name, Version{}).Done()); }
  void File(const std::string& name, const std::string& client) {
    EstimateRecord record = NamedEstimate(name);
    record.ClientName.set(client);
    ASSERT_TRUE(book_->File(record).Done());
  }
  void WriteCard(const std::string& bytes) {
    Version any;
    ASSERT_TRUE(book_->WriteRateCard(bytes, any).Done());
  }
  std::string Card() {
    std::string bytes;
    Version version;
    book_->ReadRateCard(bytes, version);
    return bytes;
  }

 private:
  std::unique_ptr<book::Book> book_;
};

// Main menu M and the name, then the whole entry on the filed estimate (its
// texts kept, new dates, group 1, nothing else changed) up to the summary,
// which waits for its Enter.
void ReviseUpToSummary(HeadlessBackend& keys, const std::string& name) {
  keys.Type("m").Line(name);
  for (int i = 0; i < 9; ++i) keys.Line("");
  keys.Line("02/01/27").Line("02/12/27").Line("").Type("\r");
  keys.Type("1");
  keys.Line("").Line("").Line("x");
  keys.Line("x").Line("x").Type("\r").Line("x").Line("x");
  // This stops one key short of filing. The tests hang the colleague's change on the Enter that
  // comes next, when the estimate has been read for revision but nothing has been written yet.
  keys.Line("x");
}

// A name not on file gives "(none)", so a missing estimate shows up as a readable mismatch in the
// comparison.
std::string ClientOf(const std::vector<EstimateRecord>& filed, const std::string& name) {
  for (const EstimateRecord& e : filed)
    if (e.ProjectName.str() == name) return e.ClientName.str();
  return "(none)";
}

// The red warning as three lines (rows 10, 12, 14), their blanks trimmed.
std::string Warning(const HeadlessBackend& s) {
  // On a row of blanks find_first_not_of gives npos, and erase then empties the whole row, so a
  // blank line of the warning becomes an empty string.
  auto trim = [](std::string row) {
    row.erase(0, row.find_first_not_of(' '));
    return row;
  };
  return trim(s.TrimmedRow(10)) + " | " + trim(s.TrimmedRow(12)) + " | " + trim(s.TrimmedRow(14));
}

// Keys and checks are only queued here; they take effect in order once RunProgram starts. What a
// check captures by reference, such as bob, must therefore live until RunProgram returns.
TEST_F(FilingTest, ARevisionOfAnEstimateRevisedMeanwhileIsRefusedAndMayBeFiledAsANewOne) {
  Seed({NamedEstimate("ALPHA")});
  Colleague bob("bob");
  ReviseUpToSummary(keys, "alpha");
  // Bob's revision lands after the screens have read ALPHA and before the Enter that files the
  // entry, so the version held by the screens is out of date when Replace is tried.
  keys.Check([&](const HeadlessBackend&) { bob.Revise("ALPHA", "Bob's Client"); }).Type("\r");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(Title(s.screen()), "Warning!");
        // rfind with position 0 tests for a prefix. The time after "at" differs from run to run,
        // so the text before it and the line after it are checked separately.
        EXPECT_EQ(Warning(s).rfind("Your revision was not filed. | Revised by bob at ", 0), 0u) << s.Picture();
        EXPECT_NE(Warning(s).find(" | Your revision can be filed as a new estimate."), std::string::npos);
      })
      .Type("\r");
  // TrimmedRow keeps leading blanks, so the 25 spaces also pin the column where the question
  // starts.
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(13), std::string(25, ' ') + "File your revision as a new estimate? (y/n)");
      })
      .Type("y");
  keys.Check([](const HeadlessBackend& s) { EXPECT_EQ(Title(s.screen()), "Project Name Entry"); })
      .Line("alpha by me")
      .Type("\r");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(13), std::string(25, ' ') + "Update another estimate? (y/n)") << s.Picture();
      })
      .Type("n")
      .Type("x");
  RunProgram();
  // LastSnapshotShowing gives nullptr when no screen of the run showed the text, so this works
  // after the program has ended.
  EXPECT_NE(keys.LastSnapshotShowing("Estimate saved."), nullptr);
  auto filed = Filed();
  // Names are filed in capitals: "alpha by me" comes back as "ALPHA BY ME", and sorts after
  // "ALPHA".
  EXPECT_EQ(FiledNames(), (std::vector<std::string>{"ALPHA", "ALPHA BY ME"}));
  EXPECT_EQ(ClientOf(filed, "ALPHA"), "Bob's Client");
  // Index 1 is the new estimate, by name order. The 02/01/27 typed in the revision reads month
  // first, giving February 1.
  EXPECT_EQ(filed[1].StartDate.str(), "Mon., Feb.  1, 2027");  // what was typed is what was filed
}

TEST_F(FilingTest, ARevisionOfAnEstimateDeletedMeanwhileSaysWhoDeletedItAndOverwritesNothing) {
  Seed({NamedEstimate("ALPHA"), NamedEstimate("BRAVO")});
  Colleague bob("bob");
  ReviseUpToSummary(keys, "alpha");
  keys.Check([&](const HeadlessBackend&) { bob.Delete("ALPHA"); }).Type("\r");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(Warning(s).rfind("Your revision was not filed. | Deleted by bob at ", 0), 0u) << s.Picture();
      })
      .Type("\r")
      .Type("n")   // not as a new estimate
      .Type("n")   // no other update
      .Type("x");
  RunProgram();
  // BRAVO alone shows that the refused revision did not bring ALPHA back under its old name.
  EXPECT_EQ(FiledNames(), std::vector<std::string>{"BRAVO"});
}

TEST_F(FilingTest, ADeletionOfAnEstimateRevisedSinceItWasViewedIsRefused) {
  Seed({NamedEstimate("ALPHA")});
  Colleague bob("bob");
  // Viewing matters here: it is the version seen on these screens that the later deletion is held
  // against.
  keys.Type("v").Line("alpha");
  ViewNineScreens(keys);
  keys.Type("x");  // the View Estimates menu
  // The revision falls between the viewing and the D key, so what the operator saw is no longer
  // what is filed.
  keys.Check([&](const HeadlessBackend&) { bob.Revise("ALPHA", "Revised by Bob"); }).Type("d").Line("alpha");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(Warning(s).rfind("The estimate was not deleted. | Revised by bob at ", 0), 0u) << s.Picture();
        EXPECT_NE(Warning(s).find(" | Bring it up again to see what is filed now."), std::string::npos);
      })
      .Type("\r");
  // Seen again, it may be deleted.
  keys.Type("v").Line("alpha");
  // The second viewing picks up Bob's version, and the same keys that were refused before now
  // delete the estimate.
  ViewNineScreens(keys);
  keys.Type("x").Type("d").Line("alpha").Type("x");
  RunProgram();
  EXPECT_TRUE(FiledNames().empty());
}

TEST_F(FilingTest, ANewNameFiledByAnotherBeforeTheSaveGetsTheDuplicateNameRefusal) {
  Colleague bob("bob");
  EnterEstimate(keys, "gamma", "Mine");
  // GAMMA was still free when its name was typed. Bob takes it while the save question stands, so
  // the clash can only come to light when the estimate is filed.
  keys.Check([&](const HeadlessBackend& s) {
        EXPECT_TRUE(s.Shows("Save this estimate [Y/N]?"));
        bob.File("GAMMA", "Bob's");
      })
      .Type("y");
  keys.Check([](const HeadlessBackend& s) { EXPECT_EQ(Title(s.screen()), "Project Name Entry") << s.Picture(); })
      .Line("gamma two")
      .Type("\r")
      .Type("x");
  RunProgram();
  EXPECT_NE(keys.LastSnapshotShowing("Project name exists.  Try another name."), nullptr);
  auto filed = Filed();
  EXPECT_EQ(ClientOf(filed, "GAMMA"), "Bob's");
  // The client was typed once, under the first name; finding it under GAMMA TWO shows the entry
  // survived the refusal and only the name was asked again.
  EXPECT_EQ(ClientOf(filed, "GAMMA TWO"), "Mine");
}

TEST_F(FilingTest, AHostileNameTypedOnTheScreensIsOnlyAName) {
  // The single quote, double quote, semicolon and dashes would each change the meaning of an SQL
  // statement if the name were pasted into its text.
  const std::string hostile = "o'brien\"; drop table x; --";
  EnterEstimate(keys, hostile, "Quoted");
  keys.Type("y");
  keys.Type("v").Line(hostile);
  ViewNineScreens(keys);
  keys.Type("x").Type("u").Type("n").Type("\r").Type("x");
  RunProgram();
  EXPECT_EQ(FiledNames(), std::vector<std::string>{"O'BRIEN\"; DROP TABLE X; --"});
  EXPECT_NE(keys.LastSnapshotShowing("<<<  View Estimates Menu  >>>"), nullptr);
  // Reading the column directly, past the book's own calls, shows the name is stored character for
  // character apart from the capitals, with no escapes left in it.
  EXPECT_EQ(PrivatePostgres::Shared().Value(BookDatabase(), "SELECT project FROM cinquote.estimate"),
            "O'BRIEN\"; DROP TABLE X; --");
}

TEST_F(FilingTest, AViewerIsToldAtTheStartThatTheBookIsReadOnlyAndBeforeEveryChangeShesNotToType) {
  Seed({NamedEstimate("ALPHA")});
  auto vera = book::NewPostgresBook(BookConninfo("vera"));
  book::InstallBook(vera.get());
  const std::string readOnly = "The estimate book is read only for vera.";
  // On the screen that opens the book, before the main menu.
  keys.Check([&](const HeadlessBackend& s) {
        EXPECT_TRUE(s.Shows(readOnly)) << s.Picture();
        EXPECT_TRUE(s.Shows("printed and listed, but not filed, revised or deleted.")) << s.Picture();
        EXPECT_FALSE(s.Shows("Choice?")) << s.Picture();
      })
      .Type("\r");
  // A new estimate, whole or a part of it: told before anything is typed.
  for (const char* part : {"c", "m"}) {
    keys.Type("c").Type(part);
    keys.Check([&](const HeadlessBackend& s) {
          EXPECT_EQ(Warning(s), "No new estimate can be filed. | " + readOnly +
                                    " | Ask the book's keeper for the right to change it.")
              << s.Picture();
        })
        .Type("\r");
  }
  keys.Type("m").Line("alpha");  // told before any entry
  keys.Check([&](const HeadlessBackend& s) {
        EXPECT_EQ(Warning(s), "The estimate cannot be revised. | " + readOnly +
                                  " | Ask the book's keeper for the right to change it.");
      })
      .Type("\r");
  keys.Type("d").Line("alpha");
  keys.Check([&](const HeadlessBackend& s) { EXPECT_EQ(Warning(s).rfind("The estimate was not deleted. | " + readOnly, 0), 0u); })
      .Type("\r");
  for (const char* card : {"m", "c"}) {
    keys.Type("u").Type(card);
    keys.Check([](const HeadlessBackend& s) {
          EXPECT_EQ(Warning(s), "The book's rate card cannot be changed: | Only a rate keeper may change the rate card;"
                                " vera is not one. | Ask the book's keeper for a rate keeper's role.")
              << s.Picture();
        })
        .Type("\r");
  }
  keys.Type("p").Line("alpha").Line("");  // printed
  keys.Type("u").Type("n").Type("\r");  // the name list and its count
  keys.Type("x");
  RunProgram();
  EXPECT_EQ(FiledNames(), std::vector<std::string>{"ALPHA"});
  EXPECT_GT(dir.Read("LPT1.PRN").size(), 1000u);
  EXPECT_NE(keys.LastSnapshotShowing("1 total estimates."), nullptr);
  EXPECT_EQ(keys.LastSnapshotShowing("Project Name Entry"), nullptr) << "no new estimate was typed";
  EXPECT_EQ(keys.LastSnapshotShowing("Update another estimate?"), nullptr) << "no revision was typed";
}

// A book on a standby, which takes no changes from anyone: each change is
// told so as the server's state, with the outcome said once, and never as
// a right the operator lacks.
TEST_F(FilingTest, AStandbyTakesNoChangeAndSaysSoAsTheServersStateNotAMissingRight) {
  Seed({NamedEstimate("ALPHA")});
  std::unique_ptr<PrivatePostgres> standby = PrivatePostgres::Shared().NewStandby();
  ASSERT_TRUE(standby->Started()) << standby->Error();
  auto onStandby = book::NewPostgresBook(standby->Conninfo(BookDatabase(), "kate"));
  book::InstallBook(onStandby.get());
  const std::string readOnly = "The book's server takes no changes now: it is read only.";
  keys.Check([&](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows(readOnly)) << s.Picture(); }).Type("\r");
  keys.Type("c").Type("c");
  keys.Check([&](const HeadlessBackend& s) {
        EXPECT_EQ(Warning(s), "No new estimate can be filed. | " + readOnly + " | Try again in a moment.") << s.Picture();
      })
      .Type("\r");
  keys.Type("m").Line("alpha");
  keys.Check([&](const HeadlessBackend& s) {
        EXPECT_EQ(Warning(s), "The estimate cannot be revised. | " + readOnly + " | Try again in a moment.");
      })
      .Type("\r");
  keys.Type("d").Line("alpha");
  keys.Check([&](const HeadlessBackend& s) {
        EXPECT_EQ(Warning(s), "The estimate was not deleted. | " + readOnly + " | Nothing was changed.") << s.Picture();
      })
      .Type("\r");
  keys.Type("x");
  RunProgram();
  book::InstallBook(nullptr);
  EXPECT_EQ(FiledNames(), std::vector<std::string>{"ALPHA"});
}

// A server's refusal whose reason is longer than a row (a full disk names
// the file it could not extend) is shown whole, over as many rows as it
// needs, and the estimate waits to be filed again.
TEST_F(FilingTest, AServersRefusalIsShownWholeHoweverLongItsReason) {
  if (geteuid() != 0) GTEST_SKIP() << "a full disk is a small tmpfs, which needs root";
  PrivatePostgres& server = PrivatePostgres::Shared();
  const std::string full = (std::filesystem::temp_directory_path() / ("cinquote-full-" + std::to_string(getpid()))).string();
  testsupport::SmallDisk disk(full);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  const passwd* postgres = getpwnam("postgres");
  ASSERT_NE(postgres, nullptr);
  std::filesystem::create_directory(full + "/space");
  ASSERT_EQ(chown((full + "/space").c_str(), postgres->pw_uid, postgres->pw_gid), 0);
  ASSERT_EQ(server.Sql(BookDatabase(), "CREATE TABLESPACE small_disk LOCATION '" + full + "/space'"), "");
  ASSERT_EQ(server.Sql(BookDatabase(), "ALTER TABLE cinquote.estimate SET TABLESPACE small_disk"), "");
  testsupport::FillDisk((full + "/filler").c_str());
  EnterEstimate(keys, "delta", "Full");
  keys.Type("y");
  keys.Check([](const HeadlessBackend& s) {
        auto row = [&s](int n) {
          std::string text = s.TrimmedRow(n);
          text.erase(0, text.find_first_not_of(' '));
          return text;
        };
        EXPECT_EQ(row(10), "The estimate was not filed.");
        std::string reason = row(12);
        reason.append(" ").append(row(13));
        EXPECT_EQ(reason.rfind("The book's server refused: could not extend file ", 0), 0u) << s.Picture();
        EXPECT_NE(reason.find(": No space left on device."), std::string::npos) << s.Picture();
        EXPECT_TRUE(s.Shows("Nothing was changed.")) << s.Picture();
      })
      .Type("\r");
  keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("Try again to file it [Y/N]?")) << s.Picture(); })
      .Type("n");
  keys.Type("x");
  RunProgram();
  EXPECT_TRUE(FiledNames().empty());
  std::remove((full + "/filler").c_str());
  EXPECT_EQ(server.Sql(BookDatabase(), "ALTER TABLE cinquote.estimate SET TABLESPACE pg_default"), "");
  EXPECT_EQ(server.Sql(BookDatabase(), "DROP TABLESPACE small_disk"), "");
}

TEST_F(FilingTest, AServerStoppedUnderAnOpenSessionKeepsTheEntryUntilItCanBeFiled) {
  PrivatePostgres& server = PrivatePostgres::Shared();
  Seed({NamedEstimate("ALPHA")});
  EnterEstimate(keys, "delta", "Kept");
  // The server goes down while the save question stands, with the whole entry typed but not yet
  // filed.
  keys.Check([&](const HeadlessBackend&) { ASSERT_TRUE(server.StopImmediately()); }).Type("y");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(Warning(s).rfind("The estimate was not filed. | The book's server cannot be reached: ", 0), 0u)
            << s.Picture();
        EXPECT_NE(Warning(s).find(" | Nothing was changed."), std::string::npos);
      })
      .Type("\r");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(13), std::string(25, ' ') + "Try again to file it [Y/N]?") << s.Picture();
      })
      .Type("y");  // still down: the same again
  // This Enter dismisses the second warning. The server comes back just before the next Y, so the
  // third attempt is the one that files DELTA.
  keys.Type("\r");
  keys.Check([&](const HeadlessBackend&) { ASSERT_TRUE(server.StartAgain()) << server.Error(); }).Type("y");
  // Reached again from the next screen on.
  keys.Type("v").Line("alpha");
  ViewNineScreens(keys);
  keys.Type("x").Type("x");
  RunProgram();
  EXPECT_NE(keys.LastSnapshotShowing("Estimate saved."), nullptr);
  EXPECT_EQ(FiledNames(), (std::vector<std::string>{"ALPHA", "DELTA"}));
  // The client typed before the stop is what was filed, though no field was typed again.
  EXPECT_EQ(ClientOf(Filed(), "DELTA"), "Kept");
}

// The rate card read from a book out of reach says why and asks to try
// again, rather than calling the book a file that cannot be read.
TEST_F(FilingTest, ARateCardTheBookCannotReachIsToldAsTheServersFault) {
  PrivatePostgres& server = PrivatePostgres::Shared();
  keys.Check([&](const HeadlessBackend&) { ASSERT_TRUE(server.StopImmediately()); }).Type("u").Type("v");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(Warning(s).rfind("The book's rate card cannot be used: | The book's server cannot be reached: ", 0), 0u)
            << s.Picture();
        EXPECT_NE(Warning(s).find(" | Try again in a moment."), std::string::npos) << Warning(s);
      })
      .Type("\r");
  // The server is shared with the other tests here, so it has to be running again before this one
  // ends.
  keys.Check([&](const HeadlessBackend&) { ASSERT_TRUE(server.StartAgain()) << server.Error(); }).Type("x");
  RunProgram();
}

TEST_F(FilingTest, ARateCardFiledByAnotherRateKeeperMeanwhileIsOverwrittenOnlyWhenAsked) {
  Colleague other("postgres");
  // Made once, before the loop, from the card filed at the start; the extra line makes it differ
  // from that card.
  const std::string theirs = other.Card() + "THEIRS\r\n";
  for (char answer : {'n', 'y'}) {
    SCOPED_TRACE(answer);
    // A new backend drops the last round's keys and snapshots, so a text found later belongs to
    // this round. The date is lost with them and must be set again.
    keys = HeadlessBackend();
    keys.SetToday(kToday);
    keys.Type("u").Type("m").Type("y").Type("r");
    // In the second round the book already holds these same bytes, left by the first. The refusal
    // still has to come, so it rests on the version and not on a comparison of contents.
    keys.Check([&](const HeadlessBackend&) { other.WriteCard(theirs); }).Type("x");
    keys.Check([](const HeadlessBackend& s) {
          EXPECT_EQ(Warning(s).rfind("Your rate card was not filed: another was filed since you brought it up. | "
                                     "Changed by postgres at ",
                                     0),
                    0u)
              << s.Picture();
        })
        .Type("\r");
    keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("File your rate card over the one filed now?")); })
        .Type(std::string(1, answer));
    // Only a refiled card brings a message to dismiss and a menu to leave; with N these two keys
    // would be left over.
    if (answer == 'y') keys.Type("\r").Type("x");  // "Rate card has been refiled.", the Utilities menu again
    keys.Type("x");
    RunProgram();
    if (answer == 'n') {
      EXPECT_EQ(other.Card(), theirs);
    } else {
      EXPECT_NE(keys.LastSnapshotShowing("Rate card has been refiled."), nullptr);
      // The operator's card, refiled as it was read (dated today).
      EXPECT_EQ(other.Card(), dir.Read("CQ-RATES.DAT"));
    }
  }
}

// A new rate card typed on the book, viewed and printed from it, gives the
// book the bytes the folder's CQ-RATES.DAT gets from the same keys, and the
// printer the same printout.
TEST_F(FilingTest, TheRateCardScreensOnTheBookGiveWhatTheyGiveOnTheFolder) {
  auto script = [](HeadlessBackend& k) {
    k.SetToday(kToday);
    k.Type("u").Type("c").Type("y");
    for (int slot = 1; slot <= 120; ++slot) k.Line(slot == 1 ? "Camera" : slot == 120 ? "Last Slot" : "");
    k.Line("1").Line("2.5").Line("3");  // slot 1
    k.Line("7").Line("8").Line("9");    // slot 120
    k.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("New rate card file created.")) << s.Picture(); })
        .Type("\r");
    k.Type("u").Type("v");
    for (int category = 0; category < 6; ++category) k.Type("\r");
    k.Type("u").Type("p").Type("\r");
    k.Type("x");
  };
  script(keys);
  RunProgram();
  Colleague reader("vera");
  const std::string onBook = reader.Card();
  const std::string printedFromBook = dir.Read("LPT1.PRN");
  EXPECT_NE(onBook.find("Last Slot\r\n  7.00\r\n  8.00\r\n  9.00\r\n"), std::string::npos) << onBook;

  book::InstallBook(nullptr);
  ASSERT_EQ(std::remove("LPT1.PRN"), 0);
  keys = HeadlessBackend();
  script(keys);
  RunProgram();
  EXPECT_EQ(onBook, dir.Read("CQ-RATES.DAT"));
  EXPECT_EQ(printedFromBook, dir.Read("LPT1.PRN"));
  EXPECT_NE(printedFromBook.find("Last Slot"), std::string::npos) << printedFromBook;
}

TEST_F(FilingTest, ABookThatCannotBeOpenedEndsTheStartWithWhereAndWhyButNoPassword) {
  PrivatePostgres& server = PrivatePostgres::Shared();
  testsupport::TempDir nowhere;
  struct Case {
    std::string conninfo;
    std::string said;
  };
  const Case cases[] = {
      {"host=" + nowhere.path() + " port=5999 dbname=office user=alice",
       "The estimate book office on " + nowhere.path() + ":5999 cannot be opened: No such file or directory."},
      {"host=127.0.0.1 port=" + std::to_string(server.Port()) + " dbname=" + BookDatabase() + " user=" +
           PrivatePostgres::kPasswordRole + " password=not-" + PrivatePostgres::kPassword,
       "cannot be opened: password authentication failed for user \"penny\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    auto book = book::NewPostgresBook(c.conninfo);
    book::InstallBook(book.get());
    keys = HeadlessBackend();
    keys.Check([&](const HeadlessBackend& s) {
          EXPECT_EQ(BannerText(s.screen(), 1), "Cinquote - Program Aborted");
          std::string said = BannerText(s.screen(), 13) + " " + BannerText(s.screen(), 14);
          EXPECT_NE(said.find(c.said), std::string::npos) << s.Picture();
        })
        .Type(" ");
    // The key that ends the abort screen is left unread.
    EXPECT_EQ(testsupport::RunCinquote(keys), 0);
    EXPECT_NE(keys.LastSnapshotShowing("Cinquote - Program Aborted"), nullptr) << keys.Picture();
    for (const console::Snapshot& snap : keys.Snapshots())
      for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowText(snap.screen, row).find(PrivatePostgres::kPassword), std::string::npos);
  }
}

}  // namespace
}  // namespace filingtest
