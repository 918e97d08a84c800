// The commands on a book on a server, through the built program: init (and
// again, and where roles may not be made, and on a newer book), load all or
// nothing, dump byte for byte, the book chosen by --book, CINQUOTE_BOOK and
// libpq's own settings, and what the command line and a missing server give.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "binary_run.h"
#include "commands/commands.h"
#include "server_book_fixture.h"
#include "estimate_fixture.h"
#include "filed_estimates.h"
#include "book/estimate_set.h"
#include "filing/filing.h"
#include "private_postgres.h"
#include "store/store.h"
#include "test_files.h"

namespace {

using bookcommands::BookCommandsTest;
using bookcommands::Hostile;
using bookcommands::Inside;
using bookcommands::Joined;
using bookcommands::MakeFolder;
using estimate::EstimateRecord;
using testsupport::BinaryRun;
using testsupport::PrivatePostgres;
using testsupport::RunBinary;

// An environment variable set for as long as it lives.
class Setting {
 public:
  Setting(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name); old != nullptr) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~Setting() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST_F(BookCommandsTest, InitMakesTheBookAndAgainChangesNothing) {
  const std::string plain = server.NewDatabase();
  const std::string book = "--book=" + server.Conninfo(plain);
  BinaryRun made = RunBinary({book, "init"});
  EXPECT_EQ(made.exitCode, 0) << Joined(made);
  EXPECT_NE(made.out.find("made the estimate book " + plain + " on "), std::string::npos) << made.out;
  EXPECT_NE(made.out.find(": schema 2\n"), std::string::npos) << made.out;
  EXPECT_EQ(made.err, "");
  BinaryRun again = RunBinary({book, "init"});
  EXPECT_EQ(again.exitCode, 0) << Joined(again);
  EXPECT_NE(again.out.find("is current: schema 2"), std::string::npos) << again.out;
  EXPECT_EQ(server.Value(plain, "SELECT string_agg(relname, ' ' ORDER BY relname) FROM pg_class c JOIN pg_namespace n"
                                " ON n.oid = c.relnamespace WHERE nspname = 'cinquote' AND relkind = 'r'"),
            "book deleted_estimate estimate rate_card");
  EXPECT_EQ(server.Value(plain, "SELECT has_table_privilege('cinquote_producer', 'cinquote.estimate', 'UPDATE')::text ||"
                                " has_table_privilege('cinquote_viewer', 'cinquote.estimate', 'UPDATE')::text ||"
                                " has_table_privilege('cinquote_ratekeeper', 'cinquote.rate_card', 'UPDATE')::text ||"
                                " has_table_privilege('cinquote_producer', 'cinquote.rate_card', 'UPDATE')::text"),
            "truefalsetruefalse");
  // A book newer than the program is refused, and left as it is.
  ASSERT_EQ(server.Sql(plain, "UPDATE cinquote.book SET schema_version = 3"), "");
  BinaryRun newer = RunBinary({book, "init"});
  EXPECT_EQ(newer.exitCode, 1);
  EXPECT_NE(newer.err.find("was made by a newer Cinquote (schema 3; this one knows schema 2); nothing was changed."),
            std::string::npos)
      << newer.err;
  EXPECT_EQ(server.Value(plain, "SELECT schema_version FROM cinquote.book"), "3");
}

TEST_F(BookCommandsTest, InitByARoleThatMayNotMakeRolesSaysWhichStatementsToRun) {
  PrivatePostgres& bare = PrivatePostgres::Bare();
  ASSERT_TRUE(bare.Started()) << bare.Error();
  ASSERT_EQ(bare.Sql("postgres", "CREATE ROLE office_owner LOGIN"), "");
  ASSERT_EQ(bare.Sql("postgres", "CREATE DATABASE office OWNER office_owner"), "");
  const std::string book = "--book=" + bare.Conninfo("office", "office_owner");
  BinaryRun first = RunBinary({book, "init"});
  EXPECT_EQ(first.exitCode, 0) << Joined(first);
  EXPECT_NE(first.out.find("office_owner may not make roles: have an administrator run the statements below, then run "
                           "init again to grant them the book\n"
                           "  CREATE ROLE cinquote_owner NOLOGIN;\n"
                           "  CREATE ROLE cinquote_viewer NOLOGIN;\n"
                           "  CREATE ROLE cinquote_producer NOLOGIN IN ROLE cinquote_viewer;\n"
                           "  CREATE ROLE cinquote_ratekeeper NOLOGIN IN ROLE cinquote_producer;\n"
                           "  GRANT cinquote_owner TO office_owner;\n"),
            std::string::npos)
      << first.out;
  // The administrator runs them; init again gives the book to its owner and
  // grants the roles the book.
  ASSERT_EQ(bare.Sql("postgres", "CREATE ROLE cinquote_owner NOLOGIN;"
                                 "CREATE ROLE cinquote_viewer NOLOGIN;"
                                 "CREATE ROLE cinquote_producer NOLOGIN IN ROLE cinquote_viewer;"
                                 "CREATE ROLE cinquote_ratekeeper NOLOGIN IN ROLE cinquote_producer;"
                                 "GRANT cinquote_owner TO office_owner;"
                                 "CREATE ROLE carol LOGIN; GRANT cinquote_producer TO carol"),
            "");
  BinaryRun second = RunBinary({book, "init"});
  EXPECT_EQ(second.exitCode, 0) << Joined(second);
  EXPECT_EQ(second.out.find("may not make roles"), std::string::npos) << second.out;
  EXPECT_EQ(bare.Value("office", "SELECT string_agg(DISTINCT pg_get_userbyid(relowner), ' ') FROM pg_class"
                                 " WHERE relnamespace = 'cinquote'::regnamespace AND relkind = 'r'"),
            "cinquote_owner");
  MakeFolder(dir.File("in"), {fixture::NamedEstimate("CAROL'S")});
  BinaryRun load = RunBinary({"--book=" + bare.Conninfo("office", "carol"), "load", "in"});
  EXPECT_EQ(load.exitCode, 1) << "a producer may not make the rate card";
  EXPECT_EQ(load.err, "cinquote: carol may not load the folder's rate card: a folder with a rate card is loaded by a"
                      " rate keeper. Nothing was loaded.\n");
  std::filesystem::remove(dir.File("in/CQ-RATES.DAT"));
  load = RunBinary({"--book=" + bare.Conninfo("office", "carol"), "load", "in"});
  EXPECT_EQ(load.exitCode, 0) << Joined(load);
  EXPECT_EQ(bare.Value("office", "SELECT changed_by FROM cinquote.estimate"), "carol");
}

TEST_F(BookCommandsTest, LoadIsAllOrNothingAndDumpGivesEveryRecordAndTheCardBackByteForByte) {
  const std::vector<EstimateRecord> estimates = Hostile();
  MakeFolder(dir.File("office"), estimates);
  BinaryRun loaded = Run("kate", {"load", "office"});
  EXPECT_EQ(loaded.exitCode, 0) << Joined(loaded);
  EXPECT_EQ(loaded.out, "loaded 8 estimates and the rate card from " + dir.File("office") + " into the book\n");
  EXPECT_EQ(Count(), "8");

  // Again: every name is taken, nothing is loaded, and the names are listed.
  BinaryRun twice = Run("kate", {"load", "office"});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("cinquote: 8 names are in the book already; nothing was loaded:\n"), std::string::npos)
      << twice.err;
  EXPECT_NE(twice.err.find("cinquote:   'O'BRIEN\"; DROP TABLE X; --'\n"), std::string::npos) << twice.err;
  EXPECT_NE(twice.err.find("cinquote:   '\xC3\x87" "CAFE'\n"), std::string::npos) << twice.err;
  // One taken name among new ones: still nothing.
  MakeFolder(dir.File("more"), {fixture::NamedEstimate("NEW ONE"), fixture::NamedEstimate("ZULU")});
  BinaryRun one = Run("kate", {"load", "more"});
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_NE(one.err.find("cinquote: 1 name is in the book already; nothing was loaded:\ncinquote:   'ZULU'\n"),
            std::string::npos)
      << one.err;
  EXPECT_EQ(Count(), "8");
  // A folder whose card differs from the book's: nothing either.
  MakeFolder(dir.File("other"), {fixture::NamedEstimate("OTHER")});
  { Inside in(dir.File("other")); fixture::WriteRateCardRenaming(1, "Someone Else"); }
  BinaryRun card = Run("kate", {"load", "other"});
  EXPECT_EQ(card.exitCode, 1);
  EXPECT_NE(card.err.find("The book has a rate card already, and it is not the folder's; nothing was loaded."),
            std::string::npos)
      << card.err;
  EXPECT_EQ(Count(), "8");

  // The dump, read as the program reads a folder: every record and the card
  // as they were, the data set closed cleanly and consistent.
  BinaryRun dumped = Run("vera", {"dump", "copy"});
  EXPECT_EQ(dumped.exitCode, 0) << Joined(dumped);
  EXPECT_EQ(dumped.out, "dumped 8 estimates and the rate card to " + dir.File("copy") + "\n");
  {
    Inside in(dir.File("copy"));
    EXPECT_TRUE(store::ClosedCleanly(book::kDataFileName, estimate::kRecordSize, book::kIndexFileName, 80));
    testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
    EXPECT_EQ(filed.problem, "");
    std::vector<EstimateRecord> sorted = estimates;
    std::sort(sorted.begin(), sorted.end(), [](const EstimateRecord& a, const EstimateRecord& b) {
      const std::string x = a.ProjectName.str(), y = b.ProjectName.str();
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
        return static_cast<uint8_t>(p) < static_cast<uint8_t>(q);
      });
    });
    ASSERT_EQ(filed.estimates.size(), sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i)
      EXPECT_EQ(std::memcmp(&filed.estimates[i], &sorted[i], sizeof(EstimateRecord)), 0) << sorted[i].ProjectName.str();
  }
  EXPECT_EQ(dir.Read("copy/CQ-RATES.DAT"), dir.Read("office/CQ-RATES.DAT"));
  BinaryRun check = RunBinary({"-C", "copy", "check"});
  EXPECT_EQ(check.out, "consistent: 8 estimates\n") << Joined(check);
  // A dump goes only into a new folder.
  BinaryRun over = Run("vera", {"dump", "copy"});
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_NE(over.err.find("copy is there already"), std::string::npos) << over.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 4);
}

// A folder is loaded as it stands, its log included: a change that only
// the folder's log holds (a power cut after the log's flush, before the
// files' writes reached the disk) is loaded, played over a copy, never in
// the folder, which is left byte for byte as it was; a folder whose log
// cannot be played whole, or whose rate card the program cannot read, is
// turned away whole, saying so, and the book keeps nothing of it. A book's
// restore reads a folder the same way.
TEST_F(BookCommandsTest, ALoadTakesTheFoldersLogAndRefusesWhatItCannotRead) {
  const std::string folder = dir.File("pending");
  MakeFolder(folder, {fixture::NamedEstimate("ALPHA"), fixture::NamedEstimate("BRAVO")});
  {
    Inside in(folder);
    const std::string data = dir.Read("pending/ESTIMATE.DAT"), index = dir.Read("pending/ESTIMATE.IDX");
    store::InitStore();
    ASSERT_EQ(book::TakeEstimateSet(book::SetAccess::Exclusive, false, false).state, book::TakenSet::State::Consistent);
    ASSERT_EQ(book::OpenTakenSet(book::SetAccess::Exclusive), "");
    EstimateRecord e = fixture::NamedEstimate("CHARLIE");
    store::Key key = store::MakeKey("CHARLIE");
    store::TAInsert(book::TakenDataSet(), &e, key);
    ASSERT_EQ(store::StoreOK(), 1);
    filing::ResetFilingState();
    dir.Write("pending/ESTIMATE.DAT", data);
    dir.Write("pending/ESTIMATE.IDX", index);
  }
  ASSERT_EQ(RunBinary({"-C", folder, "check"}).out,
            "consistent: 3 estimates; 1 change waiting in the log, written at the next start\n");
  auto filesOf = [](const std::string& in) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(in)) {
      std::ifstream f(entry.path(), std::ios::binary);
      files[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(f), {});
    }
    return files;
  };
  const auto before = filesOf(folder);
  BinaryRun loaded = Run("kate", {"load", "pending"});
  EXPECT_EQ(loaded.exitCode, 0) << Joined(loaded);
  EXPECT_EQ(loaded.out, "loaded 3 estimates and the rate card from " + folder + " into the book\n");
  EXPECT_EQ(Count(), "3");
  EXPECT_EQ(filesOf(folder), before);
  commands::CommandOutcome restored = commands::RestoreBookCommand(server.Conninfo(database, "kate"), folder);
  EXPECT_EQ(restored.exitCode, 0) << (restored.errors.empty() ? "" : restored.errors[0]);
  EXPECT_NE(restored.output.find("restored 3 estimates and the rate card into the book\n"), std::string::npos)
      << restored.output;
  EXPECT_EQ(filesOf(folder), before);

  // Turned away whole: the book as it was, the folder too.
  struct Case {
    const char* what;
    const char* file;
    std::function<void(std::string&)> spoil;
    std::string said;
  } cases[] = {
      {"a damaged log", "ESTIMATE.WAL", [](std::string& b) { b[20] ^= 1; },
       "cinquote: The estimate data set's log cannot be played whole: ESTIMATE.WAL is damaged: its header cannot be "
       "read, and the 1 whole change after it cannot be played; 'cinquote repair' keeps it aside and writes what it "
       "can into the files. Nothing was loaded.\n"},
      {"a rate card the program cannot read", "CQ-RATES.DAT", [](std::string& b) { b.replace(b.find("1001.00"), 7, "1001.0x"); },
       "cinquote: The rate card CQ-RATES.DAT cannot be used: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(server.Sql(database, "DELETE FROM cinquote.estimate; DELETE FROM cinquote.rate_card"), "");
    const std::string path = std::string("pending/") + c.file;
    const std::string good = dir.Read(path);
    std::string spoilt = good;
    c.spoil(spoilt);
    dir.Write(path, spoilt);
    const auto spoiltFiles = filesOf(folder);
    BinaryRun refused = Run("kate", {"load", "pending"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.rfind(c.said, 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find("Nothing was loaded."), std::string::npos) << refused.err;
    EXPECT_EQ(Count(), "0");
    EXPECT_EQ(server.Value(database, "SELECT count(*) FROM cinquote.rate_card"), "0");
    EXPECT_EQ(filesOf(folder), spoiltFiles);
    commands::CommandOutcome notRestored = commands::RestoreBookCommand(server.Conninfo(database, "kate"), folder);
    EXPECT_EQ(notRestored.exitCode, 1);
    EXPECT_EQ(Count(), "0");
    dir.Write(path, good);
  }
}

TEST_F(BookCommandsTest, TheBookIsChosenByTheOptionTheEnvironmentOrLibpqsOwnSettings) {
  MakeFolder(dir.File("office"), {fixture::NamedEstimate("ONE")});
  ASSERT_EQ(Run("kate", {"load", "office"}).exitCode, 0);
  const std::string port = std::to_string(server.Port());
  std::ofstream(dir.File("services")) << "[office]\nhost=" << server.SocketFolder() << "\nport=" << port
                                      << "\ndbname=" << database << "\nuser=vera\n";
  std::ofstream(dir.File("pgpass")) << "127.0.0.1:" << port << ":" << database << ":" << PrivatePostgres::kPasswordRole
                                    << ":" << PrivatePostgres::kPassword << "\n";
  std::filesystem::permissions(dir.File("pgpass"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct Case {
    const char* how;
    std::vector<std::pair<const char*, std::string>> environment;
    std::vector<std::string> book;  // the option, if any
  };
  const Case cases[] = {
      {"CINQUOTE_BOOK", {{"CINQUOTE_BOOK", server.Conninfo(database, "vera")}}, {}},
      {"--book over CINQUOTE_BOOK", {{"CINQUOTE_BOOK", "host=/nowhere dbname=x"}},
       {"--book=" + server.Conninfo(database, "vera")}},
      {"PGHOST and the rest",
       {{"PGHOST", server.SocketFolder()}, {"PGPORT", port}, {"PGDATABASE", database}, {"PGUSER", "vera"}},
       {"--book=postgresql://"}},
      {"a database's name alone",
       {{"PGHOST", server.SocketFolder()}, {"PGPORT", port}, {"PGUSER", "vera"}},
       {"--book=" + database}},
      {"a service file", {{"PGSERVICEFILE", dir.File("services")}}, {"--book=service=office"}},
      {"a password file", {{"PGPASSFILE", dir.File("pgpass")}},
       {"--book=postgresql://" + std::string(PrivatePostgres::kPasswordRole) + "@127.0.0.1:" + port + "/" + database}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::vector<std::unique_ptr<Setting>> settings;
    for (const auto& [name, value] : c.environment) settings.push_back(std::make_unique<Setting>(name, value));
    std::vector<std::string> args = c.book;
    const std::string out = "out" + std::to_string(++n);
    args.insert(args.end(), {"dump", out});
    BinaryRun run = RunBinary(args);
    EXPECT_EQ(run.exitCode, 0) << Joined(run);
    EXPECT_EQ(run.out, "dumped 1 estimate and the rate card to " + dir.File(out) + "\n");
  }
  // Without the password file the password is asked for, and nothing says it.
  BinaryRun none = RunBinary({"--book=postgresql://" + std::string(PrivatePostgres::kPasswordRole) + "@127.0.0.1:" +
                                  port + "/" + database,
                              "dump", "never"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no password supplied"), std::string::npos) << none.err;
}

TEST_F(BookCommandsTest, AWrongCommandLineOrABookOutOfReachIsAMessage) {
  const std::string secret = PrivatePostgres::kPassword;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string said;
  };
  const Case cases[] = {
      {{"--book=", "init"}, 2, "cinquote: option '--book' needs a connection string"},
      {{"--book=host=x password=" + secret + " junk", "init"}, 2,
       "cinquote: --book: it is not a connection string that libpq takes"},
      {{"--book=postgresql://u:" + secret + "@h:99999999999/d?nonsense=1", "init"}, 2,
       "cinquote: --book: it is not a connection string that libpq takes"},
      {{"init"}, 2, "cinquote: 'init' works on an estimate book on a server: give --book=CONNINFO or set CINQUOTE_BOOK"},
      {{"load"}, 2, "cinquote: 'load' takes one DIR"},
      {{"--book=host=" + dir.path() + " port=5999 dbname=office user=u password=" + secret, "dump", "x"}, 1,
       "cinquote: The estimate book office on " + dir.path() + ":5999 cannot be used: No such file or directory."},
      {{"--book=" + server.Conninfo(server.NewDatabase(), "alice"), "dump", "x"}, 1,
       "cannot be used: it is not an estimate book ('cinquote --book=... init' makes it one)."},
      {{"--book=host=127.0.0.1 port=" + std::to_string(server.Port()) + " dbname=" + database + " user=" +
            PrivatePostgres::kPasswordRole + " password=x" + secret,
        "dump", "x"},
       1, "password authentication failed for user \"penny\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    BinaryRun run = RunBinary(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << Joined(run);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << Joined(run);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("x")));
}

}  // namespace
