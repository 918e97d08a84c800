// The commands that read and file estimates on a book on a server, beside
// the same commands on a folder with the same estimates: export, report and
// quote give the folder's bytes, copy and import file what they file there;
// backup is a dated folder that checks whole, restore puts a backup back;
// check finds what SQL spoiled; repair changes nothing; and a book that
// fails midway ends a command with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "binary_run.h"
#include "server_book_fixture.h"
#include "commands/commands.h"
#include "commands/command_outcome_internal.h"
#include "estimate_fixture.h"
#include "filed_estimates.h"
#include "book/book.h"
#include "filing/filing.h"
#include "book/postgres/postgres_book.h"
#include "os/clock.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using bookcommands::BookCommandsTest;
using bookcommands::Hostile;
using bookcommands::Inside;
using bookcommands::Joined;
using bookcommands::MakeFolder;
using estimate::EstimateRecord;
using testsupport::BinaryRun;
using testsupport::PrivatePostgres;
using testsupport::RunBinary;

std::string Hex(const EstimateRecord& e) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : std::string_view(reinterpret_cast<const char*>(&e), sizeof e)) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The estimates of the data set in `folder`.
std::vector<EstimateRecord> FiledIn(const std::string& folder) {
  Inside in(folder);
  testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
  EXPECT_EQ(filed.problem, "") << folder;
  return filed.estimates;
}

// The folders a directory holds.
std::vector<std::string> FoldersIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class BookDataCommandsTest : public BookCommandsTest {
 protected:
  // A folder "office" of the hostile names, loaded into the book; and an
  // empty folder "elsewhere", where the commands on the book run, so that
  // nothing of the office's files could stand in for the book.
  void LoadOffice(const std::vector<EstimateRecord>& estimates = Hostile()) {
    MakeFolder(dir.File("office"), estimates);
    BinaryRun loaded = Run("kate", {"load", "office"});
    ASSERT_EQ(loaded.exitCode, 0) << Joined(loaded);
    fs::create_directories(dir.File("elsewhere"));
  }
  std::string Where() const {
    return database + " on " + server.SocketFolder() + ":" + std::to_string(server.Port());
  }
  std::string BookRecordHex(const std::string& project) {
    return server.Value(database, "SELECT encode(record, 'hex') FROM cinquote.estimate WHERE project = '" + project + "'");
  }
};

TEST_F(BookDataCommandsTest, ExportReportAndQuoteOnTheBookGiveTheFoldersBytes) {
  ASSERT_NO_FATAL_FAILURE(LoadOffice());
  const std::vector<std::vector<std::string>> commands = {
      {"export"},
      {"export", "--what=lines"},
      {"export", "--what=ratecard"},
      {"export", "--raw-text", "--what=estimates"},
      {"report"},
      {"report", "--by=month", "--format=csv", "--raw-text"},
      {"report", "--client=client of", "--project=O'BRIEN"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.back());
    std::vector<std::string> onFolder = {"-C", "office"}, onBook = {"-C", "elsewhere"};
    onFolder.insert(onFolder.end(), command.begin(), command.end());
    onBook.insert(onBook.end(), command.begin(), command.end());
    BinaryRun folder = RunBinary(onFolder);
    BinaryRun book = Run("vera", onBook);
    EXPECT_EQ(folder.exitCode, 0) << Joined(folder);
    EXPECT_EQ(book.exitCode, 0) << Joined(book);
    EXPECT_GT(folder.out.size(), 100u);
    EXPECT_EQ(book.out, folder.out);
    EXPECT_EQ(book.err, folder.err);
  }
  // Into a file, and the quote on the folder's printer.
  EXPECT_EQ(Run("vera", {"-C", "elsewhere", "export", "--what=lines", "lines.csv"}).exitCode, 0);
  EXPECT_EQ(dir.Read("elsewhere/lines.csv"), RunBinary({"-C", "office", "export", "--what=lines"}).out);
  BinaryRun folderQuote = RunBinary({"-C", "office", "--printer=file:quote.prn", "quote", "acme spring campaign"});
  BinaryRun bookQuote = Run("vera", {"-C", "elsewhere", "--printer=file:quote.prn", "quote", "acme spring campaign"});
  EXPECT_EQ(bookQuote.exitCode, 0) << Joined(bookQuote);
  EXPECT_EQ(bookQuote.out, folderQuote.out);
  EXPECT_EQ(dir.Read("elsewhere/quote.prn"), dir.Read("office/quote.prn"));
  EXPECT_GT(dir.Read("elsewhere/quote.prn").size(), 500u);
  EXPECT_FALSE(fs::exists(dir.File("elsewhere/ESTIMATE.DAT"))) << "nothing of a data set is made beside a book";
}

TEST_F(BookDataCommandsTest, CopyAndImportFileOnTheBookWhatTheyFileOnTheFolder) {
  ASSERT_NO_FATAL_FAILURE(LoadOffice());
  const std::string hostile = "o'brien\"; drop table x; -- 2";
  for (const std::vector<std::string>& copy : std::vector<std::vector<std::string>>{
           {"copy", "acme spring campaign", hostile}, {"copy", "--reprice", "--group=2", "zulu", "repriced"}}) {
    SCOPED_TRACE(copy.back());
    std::vector<std::string> onFolder = {"-C", "office"};
    onFolder.insert(onFolder.end(), copy.begin(), copy.end());
    BinaryRun folder = RunBinary(onFolder);
    BinaryRun book = Run("alice", copy);
    EXPECT_EQ(folder.exitCode, 0) << Joined(folder);
    EXPECT_EQ(book.exitCode, 0) << Joined(book);
    EXPECT_EQ(book.out, folder.out);
  }
  EXPECT_EQ(Count(), "10");
  for (const EstimateRecord& e : FiledIn(dir.File("office"))) {
    const std::string name = e.ProjectName.str();
    if (name != "REPRICED" && name.rfind("O'BRIEN\"; DROP TABLE X; -- 2", 0) != 0) continue;
    std::string project = name;
    for (size_t at = project.find('\''); at != std::string::npos; at = project.find('\'', at + 2)) project.insert(at, "'");
    EXPECT_EQ(BookRecordHex(project), Hex(e)) << name;
    EXPECT_EQ(server.Value(database, "SELECT changed_by FROM cinquote.estimate WHERE project = '" + project + "'"),
              "alice");
  }
  BinaryRun taken = Run("alice", {"copy", "zulu", "ab"});
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_EQ(taken.err, "cinquote: An estimate is already filed as 'AB'; nothing was filed.\n");
  BinaryRun viewer = Run("vera", {"copy", "zulu", "vera's"});
  EXPECT_EQ(viewer.exitCode, 1);
  EXPECT_EQ(viewer.err, "cinquote: The estimate book is read only for vera. Nothing was changed.\n");
  EXPECT_EQ(Count(), "10");

  // The card as the book exports it, one name changed, imported by a rate
  // keeper: the book's card is the one the same import makes on the folder.
  ASSERT_EQ(Run("kate", {"-C", "elsewhere", "export", "--what=ratecard", "card.csv"}).exitCode, 0);
  std::string csv = dir.Read("elsewhere/card.csv");
  const size_t at = csv.find(fixture::ItemName(1));
  ASSERT_NE(at, std::string::npos);
  csv.replace(at, fixture::ItemName(1).size(), "Showrunner");
  dir.Write("elsewhere/card.csv", csv);
  const std::string before = server.Value(database, "SELECT encode(card, 'hex') FROM cinquote.rate_card");
  BinaryRun producer = Run("alice", {"-C", "elsewhere", "import", "--what=ratecard", "card.csv"});
  EXPECT_EQ(producer.exitCode, 1);
  EXPECT_EQ(producer.err,
            "cinquote: Only a rate keeper may change the rate card; alice is not one. Nothing was changed.\n");
  EXPECT_EQ(server.Value(database, "SELECT encode(card, 'hex') FROM cinquote.rate_card"), before);
  BinaryRun keeper = Run("kate", {"-C", "elsewhere", "import", "--what=ratecard", "card.csv"});
  EXPECT_EQ(keeper.exitCode, 0) << Joined(keeper);
  BinaryRun folder = RunBinary({"-C", "office", "import", "--what=ratecard", "../elsewhere/card.csv"});
  EXPECT_EQ(keeper.out, folder.out);
  BinaryRun card = Run("kate", {"-C", "elsewhere", "export", "--what=ratecard"});
  EXPECT_NE(card.out.find("Showrunner"), std::string::npos) << card.out;
  EXPECT_EQ(card.out, RunBinary({"-C", "office", "export", "--what=ratecard"}).out);
  // A CSV with a bad row changes nothing, and says so of the book's card.
  dir.Write("elsewhere/bad.csv", "category,slot,name,rate_1,rate_2,rate_3\nPersonnel,1,X,abc,1,1\n");
  BinaryRun bad = Run("kate", {"-C", "elsewhere", "import", "--what=ratecard", "bad.csv"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("cinquote: The book's rate card was left as it was.\n"), std::string::npos) << bad.err;
}

TEST_F(BookDataCommandsTest, BackupIsADatedDumpThatChecksWholeAndRestorePutsItBack) {
  ASSERT_NO_FATAL_FAILURE(LoadOffice());
  BinaryRun backup = Run("vera", {"backup"});
  EXPECT_EQ(backup.exitCode, 0) << Joined(backup);
  const std::vector<std::string> made = FoldersIn(dir.File("BACKUP"));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].rfind("cinquote-20", 0), 0u) << made[0];
  const std::string folder = dir.File("BACKUP/" + made[0]);
  EXPECT_EQ(backup.out, "backed up 8 estimates to " + folder + "\n");
  EXPECT_EQ(RunBinary({"-C", folder, "check"}).out, "consistent: 8 estimates\n");
  ASSERT_EQ(Run("vera", {"dump", "dumped"}).exitCode, 0);
  for (const char* file : {"ESTIMATE.DAT", "ESTIMATE.IDX", "CQ-RATES.DAT"})
    EXPECT_EQ(dir.Read("BACKUP/" + made[0] + "/" + file), dir.Read(std::string("dumped/") + file)) << file;
  EXPECT_EQ(dir.Read("BACKUP/" + made[0] + "/CQ-RATES.DAT"), dir.Read("office/CQ-RATES.DAT"));
  // A second in the same second takes the next name.
  store::InitStore();
  filing::ResetFilingState();
  os::LocalTime now;
  now.year = 2027, now.month = 1, now.day = 5, now.weekday = 2, now.hour = 2;
  const std::string vera = server.Conninfo(database, "vera");
  EXPECT_EQ(commands::BackupBookCommand(vera, "nightly", now).exitCode, 0);
  commands::CommandOutcome again = commands::BackupBookCommand(vera, "nightly", now);
  EXPECT_EQ(again.output, "backed up 8 estimates to " + dir.File("nightly/cinquote-20270105-020000-2") + "\n");

  // The book moves on: filed, revised, deleted. The restore puts the
  // backup back, and says first what goes.
  auto alice = book::NewPostgresBook(server.Conninfo(database, "alice"));
  for (const char* name : {"LATER ONE", "LATER TWO"}) ASSERT_TRUE(alice->File(fixture::NamedEstimate(name)).Done());
  EstimateRecord zulu{};
  book::Version version;
  ASSERT_TRUE(alice->Find("ZULU", zulu, version).Done());
  zulu.ClientName.set("Revised Since");
  ASSERT_TRUE(alice->Replace(zulu, version).Done());
  ASSERT_TRUE(alice->Delete("AB", book::Version{}).Done());
  alice->Close();
  // A restore replaces the whole book: a producer, who may delete and file
  // any estimate, may not, even from a backup without a rate card; neither
  // may a viewer.
  const std::string noCard = dir.File("no-card");
  fs::copy(folder, noCard);
  fs::remove(noCard + "/CQ-RATES.DAT");
  for (auto [role, from] : {std::pair{"vera", folder}, {"alice", folder}, {"alice", noCard}}) {
    commands::CommandOutcome refused = commands::RestoreBookCommand(server.Conninfo(database, role), from);
    EXPECT_EQ(refused.exitCode, 1);
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0], std::string(role) + " may not restore the book " + Where() +
                                     ": a restore replaces the whole book, which only its owner (cinquote_owner) or a"
                                     " rate keeper (cinquote_ratekeeper) may do. Nothing was changed.");
    EXPECT_EQ(refused.output, "");
  }
  EXPECT_EQ(Count(), "9");
  commands::CommandOutcome restored = commands::RestoreBookCommand(server.Conninfo(database, "kate"), folder);
  EXPECT_EQ(restored.exitCode, 0) << (restored.errors.empty() ? "" : restored.errors[0]);
  EXPECT_EQ(restored.output, "restoring " + folder + " into the book " + Where() +
                                 " replaces its 9 estimates and its rate card\n"
                                 "  2 estimates that the backup lacks are taken out of the book:\n"
                                 "    'LATER ONE'\n"
                                 "    'LATER TWO'\n"
                                 "restored 8 estimates and the rate card into the book\n");
  ASSERT_EQ(Run("vera", {"dump", "after"}).exitCode, 0);
  EXPECT_EQ(dir.Read("after/ESTIMATE.DAT"), dir.Read("dumped/ESTIMATE.DAT"));
  EXPECT_EQ(dir.Read("after/CQ-RATES.DAT"), dir.Read("dumped/CQ-RATES.DAT"));
  EXPECT_EQ(server.Value(database, "SELECT changed_by FROM cinquote.estimate WHERE project = 'ZULU'"), "kate");
  // Only a folder with a data set is a backup.
  commands::CommandOutcome notOne = commands::RestoreBookCommand(vera, dir.File("elsewhere"));
  EXPECT_EQ(notOne.exitCode, 1);
  EXPECT_EQ(Count(), "8");
}

TEST_F(BookDataCommandsTest, CheckFindsWhatAChangeMadeWithSqlSpoiledAndRepairChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(LoadOffice());
  const std::string book = "the estimate book " + Where();
  BinaryRun sound = Run("vera", {"check"});
  EXPECT_EQ(sound.exitCode, 0) << Joined(sound);
  EXPECT_EQ(sound.out, "consistent: 8 estimates and the rate card, in " + book + " (schema 2)\n");
  // The tests' server waits for no standby.
  EXPECT_NE(sound.err.find("cinquote: warning: the book's server acknowledges a change before any standby has it"
                           " (synchronous_standby_names is empty)"),
            std::string::npos)
      << sound.err;
  BinaryRun repair = Run("vera", {"repair"});
  EXPECT_EQ(repair.exitCode, 0) << Joined(repair);
  EXPECT_EQ(repair.out.rfind("nothing to repair: the book's server keeps its estimates whole", 0), 0u) << repair.out;

  // A total out of step with its parts, a readable column someone set by
  // hand, and a rate card that does not read.
  ASSERT_EQ(server.Sql(database, "UPDATE cinquote.estimate SET record = overlay(record PLACING '\\x8a0000000000'::bytea"
                                 " FROM 4087 FOR 6) WHERE project LIKE 'O''BRIEN%'"),
            "");
  ASSERT_EQ(server.Sql(database, "UPDATE cinquote.estimate SET total = 7 WHERE name = 'AB'::bytea"), "");
  BinaryRun spoiled = Run("vera", {"check"});
  EXPECT_EQ(spoiled.exitCode, 1) << Joined(spoiled);
  EXPECT_EQ(spoiled.out.rfind("not consistent: 2 of 8 estimates do not hold, in " + book + ":\n", 0), 0u) << spoiled.out;
  for (const std::string line : {
           "  'O'BRIEN\"; DROP TABLE X; --': its estimated total is 512.00, and its totals add up to 100.00\n",
           "  'O'BRIEN\"; DROP TABLE X; --': its readable column total is not what its record holds",
           "  'AB': its readable column total is not what its record holds (revising it on the screens writes them "
           "again)\n",
       })
    EXPECT_NE(spoiled.out.find(line), std::string::npos) << line << "\nin:\n" << spoiled.out;
  EXPECT_EQ(spoiled.out.find("'ab'"), std::string::npos) << spoiled.out;
  ASSERT_EQ(server.Sql(database, "UPDATE cinquote.rate_card SET card = 'junk'::bytea"), "");
  EXPECT_NE(Run("vera", {"check"}).out.find("  the rate card: the file has only 1 line\n"), std::string::npos);
  EXPECT_EQ(Run("vera", {"repair"}).exitCode, 0);
  EXPECT_EQ(server.Value(database, "SELECT encode(card, 'escape') FROM cinquote.rate_card"), "junk");

  ASSERT_EQ(server.Sql(database, "UPDATE cinquote.book SET schema_version = 0"), "");
  BinaryRun older = Run("vera", {"check"});
  EXPECT_EQ(older.exitCode, 1);
  EXPECT_EQ(older.out, "not usable: " + book + ": it was made by an older Cinquote ('cinquote --book=... init' upgrades it).\n");
}

// A text's length byte may claim more than its field holds (up to 255):
// the program reads such a text as the whole field wherever it shows,
// prints, compares or keys it. The folder's check and the book's judge the
// record alike: it holds.
TEST_F(BookDataCommandsTest, ARecordWhoseLengthBytesClaimMoreThanTheirFieldsIsJudgedAlikeByBothChecks) {
  EstimateRecord e = fixture::NamedEstimate(std::string(80, 'L'));
  e.ProjectName.length = 255;
  e.ClientName.set(std::string(25, 'C'));
  e.ClientName.length = 255;
  e.Remark[2].length = 255;
  EstimateRecord plain = fixture::NamedEstimate("PLAIN");
  plain.EstimateBy.length = 200;
  ASSERT_NO_FATAL_FAILURE(LoadOffice({e, plain}));
  BinaryRun folder = RunBinary({"-C", "office", "check"});
  EXPECT_EQ(folder.exitCode, 0) << Joined(folder);
  EXPECT_EQ(folder.out, "consistent: 2 estimates\n");
  BinaryRun book = Run("vera", {"check"});
  EXPECT_EQ(book.exitCode, folder.exitCode) << Joined(book);
  EXPECT_EQ(book.out, "consistent: 2 estimates and the rate card, in the estimate book " + Where() + " (schema 2)\n");
  // Each key is the name cut to its 80 characters, in both.
  EXPECT_EQ(server.Value(database, "SELECT string_agg(length(name)::text, ' ' ORDER BY name) FROM cinquote.estimate"),
            "80 5");
}

TEST_F(BookDataCommandsTest, ABookOutOfReachOrNotABookIsAMessage) {
  const std::string nowhere = "--book=host=" + dir.path() + " port=5999 dbname=office user=vera";
  const std::string plain = "--book=" + server.Conninfo(server.NewDatabase(), "vera");
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{nowhere, "export"}, "cinquote: The book's server cannot be reached: No such file or directory.\n"},
      {{nowhere, "check"}, "cinquote: The estimate book office on " + dir.path() + ":5999 cannot be checked: No such file or directory.\n"},
      {{nowhere, "repair"}, "cinquote: The book's server cannot be reached: No such file or directory. Nothing was changed.\n"},
      {{nowhere, "backup"}, "cannot be used: No such file or directory. Nothing was backed up.\n"},
      {{plain, "report"}, "cannot be used: it is not an estimate book ('cinquote --book=... init' makes it one).\n"},
      {{plain, "copy", "a", "b"}, "cannot be used: it is not an estimate book ('cinquote --book=... init' makes it one)."},
      {{plain, "check"}, "not an estimate book"},
      {{"--book=" + server.Conninfo(database, "nobody_here"), "quote", "x"}, "nobody_here may not read it"},
      {{"--book=" + server.Conninfo(database, "vera"), "quote", "nope"}, "cinquote: No estimate is filed as 'NOPE'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    BinaryRun run = RunBinary(c.args);
    EXPECT_EQ(run.exitCode, 1) << Joined(run);
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << Joined(run);
  }
  EXPECT_FALSE(fs::exists(dir.File("BACKUP/ESTIMATE.DAT")));
}

// The server stopped between a command's first look at the book and its
// walk: the command ends with the server's reason, not a partial result.
TEST_F(BookDataCommandsTest, ABookLostMidwayEndsTheCommandWithTheReason) {
  ASSERT_NO_FATAL_FAILURE(LoadOffice());
  store::InitStore();
  filing::ResetFilingState();
  int walked = 0;
  commands::CommandOutcome outcome = commands::RunOnBook(server.Conninfo(database, "vera"), [&] {
    commands::ReadingCopy copy;
    commands::CommandOutcome refusal;
    EXPECT_TRUE(commands::OpenEstimatesToRead(copy, refusal));
    EXPECT_TRUE(server.StopImmediately());
    commands::ForEachFiledEstimate([&](const EstimateRecord&) { ++walked; });
    ADD_FAILURE() << "the walk ended as if whole";
    return commands::CommandOutcome{};
  });
  ASSERT_TRUE(server.StartAgain()) << server.Error();
  EXPECT_EQ(walked, 0);
  EXPECT_EQ(outcome.exitCode, 1);
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0].rfind("The book's server cannot be reached: ", 0), 0u) << outcome.errors[0];
  EXPECT_FALSE(book::BookInstalled());
}

}  // namespace
