// The server book when its server stalls or ends a session under it: a
// backend stopped (SIGSTOP) in the middle of a change while another
// operator works on, a backend ended in the middle of a load or a restore,
// a statement the program gave up on, a long wait, an idle session, the
// server's warnings, a wrong password.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "book/progress.h"
#include "estimate_fixture.h"
#include "private_postgres.h"
#include "server_faults.h"

namespace {

using book::Book;
using book::BookResult;
using book::BookStatus;
using book::Version;
using estimate::EstimateRecord;
using faults::Estimate;
using testsupport::PrivatePostgres;
using namespace std::chrono_literals;

// A session of the test's own on the book, as the superuser (a psql).
class Session {
 public:
  explicit Session(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {}
  ~Session() { PQfinish(conn_); }
  std::string Run(const std::string& sql) {
    PGresult* result = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    std::string error = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(result);
    PQclear(result);
    return error;
  }

 private:
  PGconn* conn_;
};

// A backend stopped with SIGSTOP while it lives, and let run on (SIGCONT)
// when it goes, whatever the test came to.
class Stopped {
 public:
  explicit Stopped(int pid) : pid_(pid) {
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  ~Stopped() { Continue(); }
  void Continue() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  int pid_;
};

class StalledServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Missing().empty()) GTEST_SKIP() << "PostgreSQL is not installed: " << server.Missing();
    ASSERT_TRUE(server.Started()) << server.Error();
    database = server.NewBook();
    ASSERT_FALSE(database.empty()) << server.Error();
  }
  void TearDown() override {
    book::ClearProgressOutput();
    book::ResetBookState();
  }

  std::string Conninfo(const std::string& role) const { return server.Conninfo(database, role); }
  std::unique_ptr<Book> Operator(const std::string& role, std::chrono::milliseconds answer = 500ms) {
    return book::NewPostgresBook(Conninfo(role), answer);
  }
  std::string Client(const std::string& name) { return faults::ClientOf(Conninfo("postgres"), name); }
  // The backend of the role that waits for a lock, once one does; 0 when
  // none did.
  int WaitingBackend(const std::string& role) {
    std::string pid;
    faults::Eventually([&] {
      pid = server.Value(database, "SELECT pid FROM pg_stat_activity WHERE usename = '" + role +
                                       "' AND wait_event_type = 'Lock'");
      return !pid.empty();
    });
    return pid.empty() ? 0 : std::stoi(pid);
  }

  PrivatePostgres& server = PrivatePostgres::Shared();
  std::string database;
  EstimateRecord record{};
  Version seen_;
};

// Alice's change waits for a lock the test holds; her backend is stopped
// there, and the lock let go. Her change gets no answer: it is cancelled
// and settled, and since its transaction is still in progress on the
// server it is "cannot be told yet", not sent again, however often she
// looks. Bob works on meanwhile and is told the truth; when the backend
// runs on, its change cannot commit, and alice's next look settles hers:
// sent once more, and refused or filed as the book then is.
TEST_F(StalledServerTest, AChangeWhoseBackendStallsIsNeverSentAgainWhileItMayStillRun) {
  enum class Change { File, Revise, DeleteByName };
  struct Case {
    const char* name;
    Change change;
    // Bob, meanwhile: what he does and what he is told.
    std::function<BookResult(Book& bob)> meanwhile;
    BookStatus bobTold;
    BookStatus aliceAfter;  // her change once more, after the backend ran on
    const char* filed;      // the client filed in the end
  };
  const Case cases[] = {
      {"SAVED", Change::File, [](Book& bob) { return bob.File(Estimate("SAVED", "Bob")); }, BookStatus::Done,
       BookStatus::NameTaken, "Bob"},
      {"REVISED", Change::Revise,
       [](Book& bob) {
         EstimateRecord read{};
         Version version;
         if (BookResult found = bob.Find("REVISED", read, version); !found.Done()) return found;
         return bob.Replace(Estimate("REVISED", "Bob"), version);
       },
       BookStatus::Done, BookStatus::Changed, "Bob"},
      // The stale deletion by name carries the version it read: neither it
      // nor its settling takes the estimate bob filed anew meanwhile.
      {"DELETED", Change::DeleteByName,
       [](Book& bob) {
         EstimateRecord read{};
         Version version;
         if (BookResult found = bob.Find("DELETED", read, version); !found.Done()) return found;
         if (BookResult gone = bob.Delete("DELETED", version); !gone.Done()) return gone;
         return bob.File(Estimate("DELETED", "Bob"));
       },
       BookStatus::Done, BookStatus::Changed, "Bob"},
  };
  auto alice = Operator("alice");
  auto bob = Operator("bob");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Version seen;
    if (c.change != Change::File) {
      ASSERT_TRUE(alice->File(Estimate(c.name, "First")).Done());
      ASSERT_TRUE(alice->Find(c.name, record, seen).Done());
    }
    auto change = [&] {
      switch (c.change) {
        case Change::File: return alice->File(Estimate(c.name, "Alice"));
        case Change::Revise: return alice->Replace(Estimate(c.name, "Alice"), seen);
        case Change::DeleteByName: break;
      }
      return alice->Delete(c.name, Version{});
    };
    Session lunch(Conninfo("postgres"));
    ASSERT_EQ(lunch.Run("BEGIN; LOCK TABLE cinquote.estimate IN SHARE MODE"), "");
    BookResult first;
    std::thread sent([&] { first = change(); });
    const int backend = WaitingBackend("alice");
    Stopped stopped(backend);
    EXPECT_EQ(lunch.Run("COMMIT"), "");
    sent.join();
    ASSERT_NE(backend, 0) << "alice's change never waited";
    EXPECT_EQ(first.status, BookStatus::Unreachable) << first.reason;
    EXPECT_TRUE(first.unsure) << first.reason;
    EXPECT_EQ(first.reason, "The book's server has not finished it yet.");

    EXPECT_EQ(c.meanwhile(*bob).status, c.bobTold);
    // Looking again while the backend is still stopped settles nothing and
    // sends nothing.
    BookResult again = change();
    EXPECT_TRUE(again.unsure) << again.reason;
    EXPECT_EQ(Client(c.name), c.filed);

    stopped.Continue();
    BookResult settled = change();
    EXPECT_EQ(settled.status, c.aliceAfter) << settled.reason;
    EXPECT_FALSE(settled.unsure);
    if (c.aliceAfter == BookStatus::Changed) {
      EXPECT_EQ(settled.reason.rfind("Revised by bob at ", 0), 0u) << settled.reason;
    }
    EXPECT_EQ(Client(c.name), c.filed) << "an acknowledged change was lost";
  }
}

// A load or a restore whose backend is ended in the middle of it, or just
// before its COMMIT: nothing of it is carried on outside its transaction,
// and it says that nothing was loaded (the book as it was).
TEST_F(StalledServerTest, ALoadOrARestoreWhoseBackendIsEndedIsAllOrNothingAndSaysSo) {
  constexpr int kEstimates = 600;
  struct Case {
    const char* name;
    bool restore;
    int endedAt;  // the estimate given when the backend is ended (kEstimates: after the last)
  };
  const Case cases[] = {{"load, midway", false, 300},
                        {"load, before its commit", false, kEstimates},
                        {"restore, midway", true, 300},
                        {"restore, before its commit", true, kEstimates}};
  auto keeper = Operator("kate");
  ASSERT_TRUE(keeper->File(Estimate("KEPT", "Kept")).Done());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int given = 0;
    auto next = [&](EstimateRecord& each) {
      if (given == c.endedAt)
        server.Value(database, "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = 'kate'"
                               " AND datname = current_database() AND pid <> pg_backend_pid()");
      if (given == kEstimates) return false;
      each = Estimate("LOADED " + std::to_string(given++), "Loaded");
      return true;
    };
    std::string error;
    if (c.restore) {
      book::PostgresBookRestore restore = book::RestorePostgresBook(Conninfo("kate"), next, std::nullopt);
      EXPECT_FALSE(restore.done);
      error = restore.error;
    } else {
      book::PostgresBookLoad load = book::LoadPostgresBook(Conninfo("kate"), next, std::nullopt);
      EXPECT_EQ(load.state, book::PostgresBookLoad::State::Failed);
      EXPECT_EQ(load.loaded, 0);
      error = load.error;
    }
    EXPECT_NE(error.find(" was lost: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.restore ? "Nothing was changed." : "Nothing was loaded."), std::string::npos) << error;
    EXPECT_EQ(server.Value(database, "SELECT string_agg(encode(name, 'escape'), ',') FROM cinquote.estimate"), "KEPT");
  }
}

// The server's warnings as a change is made go with its answer: the screen
// shows them beside "filed", a command on standard error.
TEST_F(StalledServerTest, TheServersWarningsAboutAChangeAreKept) {
  ASSERT_EQ(server.Sql(database,
                       "CREATE FUNCTION public.warn() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                       " RAISE WARNING 'the disk is nearly full'; RAISE NOTICE 'nothing to see'; RETURN NEW; END $$;"
                       " CREATE TRIGGER warn BEFORE INSERT ON cinquote.estimate FOR EACH ROW EXECUTE FUNCTION public.warn()"),
            "");
  BookResult filed = Operator("alice")->File(Estimate("WARNED", "x"));
  EXPECT_TRUE(filed.Done());
  EXPECT_EQ(filed.reason, "The book's server warns: the disk is nearly full.");
  int given = 0;
  book::PostgresBookLoad load = book::LoadPostgresBook(
      Conninfo("kate"),
      [&](EstimateRecord& each) {
        each = Estimate("LOADED " + std::to_string(given), "x");
        return given++ < 50;
      },
      std::nullopt);
  EXPECT_EQ(load.state, book::PostgresBookLoad::State::Loaded);
  EXPECT_EQ(load.warnings, std::vector<std::string>{"the disk is nearly full"});
}

// A statement the program gave up on (and whose cancel could not reach the
// server) is stopped by the server itself soon after: nothing keeps running
// for a program that no longer waits.
TEST_F(StalledServerTest, TheServerStopsAStatementTheProgramGaveUpOn) {
  // A revision that sleeps a minute, and sleeps on when the program's
  // cancel comes (as if it never reached the server): only the server's own
  // timeout for the statement ends it.
  ASSERT_EQ(server.Sql(database,
                       "CREATE FUNCTION public.slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                       " BEGIN PERFORM pg_sleep(60); EXCEPTION WHEN query_canceled THEN PERFORM pg_sleep(60); END;"
                       " RETURN NEW; END $$;"
                       " CREATE TRIGGER slow BEFORE UPDATE ON cinquote.estimate FOR EACH ROW EXECUTE FUNCTION public.slow()"),
            "");
  auto alice = Operator("alice");
  ASSERT_TRUE(alice->File(Estimate("SLOW", "First")).Done());
  ASSERT_TRUE(alice->Find("SLOW", record, seen_).Done());
  BookResult revised = alice->Replace(Estimate("SLOW", "Alice"), seen_);
  EXPECT_EQ(revised.status, BookStatus::Unreachable) << revised.reason;
  EXPECT_TRUE(faults::Eventually([&] {
    return server.Value(database, "SELECT count(*) FROM pg_stat_activity WHERE usename = 'alice' AND state = 'active'") ==
           "0";
  })) << "the revision still runs on the server";
  EXPECT_EQ(Client("SLOW"), "First");
}

// Shown by the progress line: a call that waits about 2 s for the book's
// server says so, and the line goes once the answer came.
struct Shown {
  static inline std::atomic<bool> waiting{false};
  static inline std::atomic<int> cleared{0};
  static inline std::string what;
  static void Show(const std::string& line, int percent) {
    what = line + (percent < 0 ? "..." : "");
    waiting = true;
  }
  static void Clear() { ++cleared; }
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

TEST_F(StalledServerTest, ACallThatWaitsForTheServerSaysSo) {
  auto alice = Operator("alice", 20s);
  ASSERT_TRUE(alice->File(Estimate("WAITED", "x")).Done());
  book::SetProgressOutput({&Shown::Show, &Shown::Clear, &Shown::Now});
  Session lunch(Conninfo("postgres"));
  ASSERT_EQ(lunch.Run("BEGIN; LOCK TABLE cinquote.estimate IN ACCESS EXCLUSIVE MODE"), "");
  // The lock goes once the line is up (or after 25 s, when it never comes).
  std::thread letGo([&] {
    faults::Eventually([] { return Shown::waiting.load(); });
    lunch.Run("COMMIT");
  });
  BookResult found = alice->Find("WAITED", record, seen_);
  letGo.join();
  EXPECT_TRUE(found.Done()) << found.reason;
  EXPECT_EQ(Shown::what, "Waiting for the book's server...");
  EXPECT_EQ(Shown::cleared.load(), 1);
}

// A session idle for the book's idle limit is ended by the server, so that
// an operator at a menu holds none of its connections; the next call makes
// another without a word.
TEST_F(StalledServerTest, AnIdleSessionIsEndedAndTheNextCallReconnectsWithoutAWord) {
  auto alice = book::NewPostgresBook(Conninfo("alice"), 20s, 1s);
  ASSERT_TRUE(alice->File(Estimate("IDLE", "x")).Done());
  EXPECT_EQ(faults::Sessions(server, database, "alice"), 1);
  EXPECT_TRUE(faults::Eventually([&] { return faults::Sessions(server, database, "alice") == 0; }));
  BookResult found = alice->Find("IDLE", record, seen_);
  EXPECT_TRUE(found.Done()) << found.reason;
  EXPECT_TRUE(alice->File(Estimate("IDLE TOO", "x")).Done());
}

// A password the server refuses is the server's refusal, not a server out
// of reach.
TEST_F(StalledServerTest, AWrongPasswordIsARefusalNotAServerOutOfReach) {
  auto penny = book::NewPostgresBook("host=127.0.0.1 port=" + std::to_string(server.Port()) + " dbname=" + database +
                                     " user=" + PrivatePostgres::kPasswordRole + " password=wrong");
  BookResult found = penny->Find("X", record, seen_);
  EXPECT_EQ(found.status, BookStatus::Unreachable);
  EXPECT_EQ(found.reason.rfind("The book's server refused the connection: password authentication failed", 0), 0u)
      << found.reason;
  EXPECT_EQ(found.reason.find("cannot be reached"), std::string::npos) << found.reason;
  book::BookOpening opening = penny->OpenForScreens();
  EXPECT_EQ(opening.kind, book::BookOpening::Kind::Refused) << opening.message;
}

}  // namespace
