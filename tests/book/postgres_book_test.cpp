// What only the book on a server does: several operators (each a book of
// its own, as each copy of the program has) changing one book, their roles,
// the readable columns, and the faults between the program and the server:
// a server stopped, a connection cut before or after a change was carried
// out (through a proxy that cuts where it is told), a row held elsewhere.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "estimate_fixture.h"
#include "book/book.h"
#include "book/estimate_set.h"
#include "book/postgres/postgres_book.h"
#include "private_postgres.h"
#include "test_files.h"

namespace {

using estimate::EstimateRecord;
using book::Book;
using book::BookPart;
using book::BookStatus;
using book::Version;
using fixture::NamedEstimate;
using testsupport::PrivatePostgres;

// A TCP proxy in front of the cluster that passes bytes both ways until it
// is told to cut: at the server's answer to the next COMMIT (the change was
// carried out and committed, its answer is lost), or at the client's next
// statement with values, the change itself (which never reaches the
// server); and it can refuse every new connection (the server gone).
class CuttingProxy {
 public:
  // Answer, Request: the connection closed when those bytes come. Swallow:
  // the next request from the client taken and never passed on, the
  // connection left open (a network that went dead).
  enum class Cut { None, Answer, Request, Swallow };

  explicit CuttingProxy(int serverPort) : serverPort_(serverPort) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    pump_ = std::thread([this] { Pump(); });
  }
  ~CuttingProxy() {
    stop_ = true;
    if (write(wake_[1], "x", 1) != 1) {
    }
    pump_.join();
    for (auto& [client, server] : pairs_) {
      close(client);
      close(server);
    }
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
  }
  int Port() const { return port_; }
  void CutNext(Cut cut) { cut_ = cut; }
  void Refuse(bool refuse) { refuse_ = refuse; }
  bool CutDone() const { return cut_ == Cut::None; }

 private:
  void Pump() {
    for (;;) {
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (auto& [client, server] : pairs_) {
        fds.push_back({client, POLLIN, 0});
        fds.push_back({server, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 1000) < 0) continue;
      if (stop_) return;
      const size_t polled = pairs_.size();  // a pair accepted now is polled next time
      if ((fds[1].revents & POLLIN) != 0) Accept();
      for (size_t i = 0; i < polled; ++i) {
        const bool fromClient = (fds[2 + 2 * i].revents & (POLLIN | POLLHUP)) != 0;
        const bool fromServer = (fds[3 + 2 * i].revents & (POLLIN | POLLHUP)) != 0;
        auto [client, server] = pairs_[i];
        bool open = true;
        if (fromClient) open = Pass(client, server, Cut::Request);
        if (open && fromServer) open = Pass(server, client, Cut::Answer);
        if (!open) {
          close(client);
          close(server);
          pairs_.erase(pairs_.begin() + static_cast<long>(i));
          break;  // the fds no longer match: poll again
        }
      }
    }
  }
  void Accept() {
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    if (refuse_) {
      close(client);
      return;
    }
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(serverPort_));
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(client);
      close(server);
      return;
    }
    pairs_.emplace_back(client, server);
  }
  // Passes what arrived, or cuts both ends when told to cut this direction.
  bool Pass(int from, int to, Cut direction) {
    char buffer[65536];
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    // The answer cut is the one that says a transaction committed (a
    // CommandComplete message, "COMMIT"); the request cut, one that begins
    // with a Parse message (a statement with values).
    static constexpr char kCommitted[] = {'C', 0, 0, 0, 11, 'C', 'O', 'M', 'M', 'I', 'T', 0};
    const bool cutHere = direction == Cut::Request
                             ? buffer[0] == 'P'
                             : std::search(buffer, buffer + n, kCommitted, kCommitted + sizeof kCommitted) != buffer + n;
    if (cut_ == direction && cutHere) {
      cut_ = Cut::None;
      return false;
    }
    if (cut_ == Cut::Swallow && direction == Cut::Request) {
      cut_ = Cut::None;
      return true;
    }
    return write(to, buffer, static_cast<size_t>(n)) == n;
  }

  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<Cut> cut_{Cut::None};
  std::atomic<bool> refuse_{false};
  std::atomic<bool> stop_{false};
  std::vector<std::pair<int, int>> pairs_;
  std::thread pump_;
};

class ServerBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Missing().empty()) GTEST_SKIP() << "PostgreSQL is not installed: " << server.Missing();
    ASSERT_TRUE(server.Started()) << server.Error();
    database = server.NewBook();
    ASSERT_FALSE(database.empty()) << server.Error();
  }
  void TearDown() override {
    book::ResetFolderSetState();
    book::ResetBookState();
  }

  std::unique_ptr<Book> Operator(const std::string& role) {
    return book::NewPostgresBook(server.Conninfo(database, role));
  }
  // The estimate as the book holds it, read by a fresh session.
  std::string Client(const std::string& name) {
    EstimateRecord filed{};
    Version version;
    auto book = Operator("postgres");
    return book->Find(name, filed, version).Done() ? filed.ClientName.str() : "(none)";
  }
  std::string Sql(const std::string& sql) { return server.Value(database, sql); }

  // Every change once on a throwaway estimate, so that the connection is
  // made and a cut falls on the change itself.
  static void Warm(Book& book) {
    Version version;
    EstimateRecord warm{};
    ASSERT_TRUE(book.File(Estimate("WARM", "x")).Done());
    ASSERT_TRUE(book.Find("WARM", warm, version).Done());
    ASSERT_TRUE(book.Replace(Estimate("WARM", "y"), version).Done());
    ASSERT_TRUE(book.Delete("WARM", version).Done());
  }

  static EstimateRecord Estimate(const std::string& name, const std::string& client) {
    EstimateRecord record = NamedEstimate(name);
    record.ClientName.set(client);
    return record;
  }

  PrivatePostgres& server = PrivatePostgres::Shared();
  std::string database;
  EstimateRecord record{};
  Version seen;
};

TEST_F(ServerBookTest, AChangeOfAnEstimateChangedSinceItWasReadIsRefusedWithWhoAndWhen) {
  struct Case {
    const char* name;
    bool bobDeletes;    // else bob revises it
    bool aliceDeletes;  // else alice revises it
    const char* reason;
    const char* filed;  // the client filed afterwards
  };
  const Case cases[] = {
      {"REVISE AFTER REVISE", false, false, "Revised by bob at ", "Bob"},
      {"REVISE AFTER DELETE", true, false, "Deleted by bob at ", "(none)"},
      {"DELETE AFTER REVISE", false, true, "Revised by bob at ", "Bob"},
      {"DELETE AFTER DELETE", true, true, "Deleted by bob at ", "(none)"},
  };
  auto alice = Operator("alice");
  auto bob = Operator("bob");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(alice->File(Estimate(c.name, "First")).Done());
    Version seenByAlice, seenByBob;
    ASSERT_TRUE(alice->Find(c.name, record, seenByAlice).Done());
    ASSERT_TRUE(bob->Find(c.name, record, seenByBob).Done());
    ASSERT_TRUE((c.bobDeletes ? bob->Delete(c.name, seenByBob) : bob->Replace(Estimate(c.name, "Bob"), seenByBob)).Done());
    book::BookResult refused =
        c.aliceDeletes ? alice->Delete(c.name, seenByAlice) : alice->Replace(Estimate(c.name, "Alice"), seenByAlice);
    EXPECT_EQ(refused.status, BookStatus::Changed);
    EXPECT_EQ(refused.reason.rfind(c.reason, 0), 0u) << refused.reason;
    EXPECT_NE(refused.reason.find(" on "), std::string::npos) << refused.reason;  // the day
    EXPECT_EQ(Client(c.name), c.filed);
  }
  // Without a version read, a revision or a deletion takes whatever is filed.
  Version none;
  EXPECT_TRUE(alice->Replace(Estimate("REVISE AFTER REVISE", "Anyway"), none).Done());
  EXPECT_EQ(Client("REVISE AFTER REVISE"), "Anyway");
  EXPECT_TRUE(alice->Delete("DELETE AFTER REVISE", Version{}).Done());
  EXPECT_EQ(Client("DELETE AFTER REVISE"), "(none)");
}

TEST_F(ServerBookTest, AChangeMadeWithSqlMovesTheVersionOnAndSaysWho) {
  auto alice = Operator("alice");
  ASSERT_TRUE(alice->File(Estimate("BY HAND", "First")).Done());
  ASSERT_TRUE(alice->Find("BY HAND", record, seen).Done());
  ASSERT_EQ(server.Sql(database, "UPDATE cinquote.estimate SET client = 'psql'"), "");
  book::BookResult refused = alice->Replace(Estimate("BY HAND", "Alice"), seen);
  EXPECT_EQ(refused.status, BookStatus::Changed);
  EXPECT_EQ(refused.reason.rfind("Revised by postgres at ", 0), 0u) << refused.reason;
  // A row whose name is not its record's is refused by the book itself.
  EXPECT_NE(server.Sql(database, "UPDATE cinquote.estimate SET name = 'OTHER'::bytea"), "");
  EXPECT_NE(server.Sql(database, "UPDATE cinquote.estimate SET record = substring(record FROM 1 FOR 4000)"), "");
}

TEST_F(ServerBookTest, TheRateCardBetweenTwoRateKeepers) {
  auto first = Operator("kate");
  auto second = Operator("kate");
  const std::string card = testsupport::ReadTestData("ratecard/fixture_card.dat");
  std::string bytes;
  Version one, two;
  // Neither has a card yet: the second one made is refused.
  EXPECT_EQ(first->ReadRateCard(bytes, one).status, BookStatus::NotFound);
  EXPECT_EQ(second->ReadRateCard(bytes, two).status, BookStatus::NotFound);
  ASSERT_TRUE(first->WriteRateCard(card, one).Done());
  book::BookResult refused = second->WriteRateCard(card + "\r\n", two);
  EXPECT_EQ(refused.status, BookStatus::Changed);
  EXPECT_EQ(refused.reason.rfind("Changed by kate at ", 0), 0u) << refused.reason;
  // Both read it; the second writer is refused until it reads again.
  ASSERT_TRUE(first->ReadRateCard(bytes, one).Done());
  ASSERT_TRUE(second->ReadRateCard(bytes, two).Done());
  ASSERT_TRUE(first->WriteRateCard("FIRST", one).Done());
  EXPECT_EQ(second->WriteRateCard("SECOND", two).status, BookStatus::Changed);
  ASSERT_TRUE(second->ReadRateCard(bytes, two).Done());
  EXPECT_EQ(bytes, "FIRST");
  ASSERT_TRUE(second->WriteRateCard("SECOND", two).Done());
  ASSERT_TRUE(first->ReadRateCard(bytes, one).Done());
  EXPECT_EQ(bytes, "SECOND");
}

// Two operators filing one new name at the same moment, many times: one is
// filed, the other told that the name is taken.
TEST_F(ServerBookTest, TwoOperatorsFilingOneNewNameAtOnceFileItOnce) {
  constexpr int kRounds = 60;
  std::vector<std::unique_ptr<Book>> books;
  books.push_back(Operator("alice"));
  books.push_back(Operator("bob"));
  std::vector<std::vector<BookStatus>> results(2);
  std::barrier start(2);
  std::vector<std::thread> threads;
  for (int b = 0; b < 2; ++b) {
    threads.emplace_back([&, b] {
      for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();
        results[b].push_back(books[b]->File(Estimate("RACE " + std::to_string(round), b == 0 ? "Alice" : "Bob")).status);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int round = 0; round < kRounds; ++round) {
    std::vector<BookStatus> both = {results[0][round], results[1][round]};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<BookStatus>{BookStatus::Done, BookStatus::NameTaken})) << round;
  }
  EXPECT_EQ(Sql("SELECT count(*) FROM cinquote.estimate"), std::to_string(kRounds));
}

// Operators revising one estimate at once, each adding one to a count in it:
// every revision the book took is in the count, none overwritten.
TEST_F(ServerBookTest, OperatorsRevisingOneEstimateAtOnceLoseNoRevision) {
  constexpr int kOperators = 4, kRevisions = 40;
  {
    auto first = Operator("alice");
    EstimateRecord shared = Estimate("SHARED", "0");
    ASSERT_TRUE(first->File(shared).Done());
  }
  std::atomic<int> taken{0}, refused{0};
  std::vector<std::thread> threads;
  for (int o = 0; o < kOperators; ++o) {
    threads.emplace_back([&] {
      auto book = Operator("bob");
      for (int done = 0; done < kRevisions;) {
        EstimateRecord mine{};
        Version version;
        if (!book->Find("SHARED", mine, version).Done()) return;
        mine.ClientName.set(std::to_string(std::stoi(mine.ClientName.str()) + 1));
        BookStatus status = book->Replace(mine, version).status;
        if (status == BookStatus::Done) {
          ++done;
          ++taken;
        } else if (status == BookStatus::Changed) {
          ++refused;
        } else {
          return;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(taken.load(), kOperators * kRevisions);
  EXPECT_EQ(Client("SHARED"), std::to_string(taken.load()));
  EXPECT_GT(refused.load(), 0) << "the operators never met";
}

TEST_F(ServerBookTest, EachRoleMayDoWhatTheBookGrantsIt) {
  struct Case {
    const char* role;
    BookStatus estimates, card;
  };
  const std::string card = testsupport::ReadTestData("ratecard/fixture_card.dat");
  for (const Case& c : {Case{"vera", BookStatus::ReadOnly, BookStatus::ReadOnly},
                        Case{"alice", BookStatus::Done, BookStatus::ReadOnly},
                        Case{"kate", BookStatus::Done, BookStatus::Done}}) {
    SCOPED_TRACE(c.role);
    auto book = Operator(c.role);
    EXPECT_EQ(book->MayChange(BookPart::Estimates).status, c.estimates);
    EXPECT_EQ(book->MayChange(BookPart::RateCard).status, c.card);
    const std::string name = std::string("BY ") + c.role;
    EXPECT_EQ(book->File(Estimate(name, "x")).status, c.estimates);
    Version version;
    EXPECT_EQ(book->WriteRateCard(card, version).status, c.card);
    EXPECT_EQ(book->Find(name, record, version).status,
              c.estimates == BookStatus::Done ? BookStatus::Done : BookStatus::NotFound);
  }
  auto vera = Operator("vera");
  book::BookResult readOnly = vera->Delete("BY ALICE", Version{});
  EXPECT_EQ(readOnly.status, BookStatus::ReadOnly);
  EXPECT_EQ(readOnly.reason, "The estimate book is read only for vera.");
  EXPECT_EQ(Operator("alice")->MayChange(BookPart::RateCard).reason,
            "Only a rate keeper may change the rate card; alice is not one.");
  // A role the book grants nothing may not even read it.
  book::BookResult none = Operator("nobody_here")->Find("BY ALICE", record, seen);
  EXPECT_EQ(none.status, BookStatus::Unreachable);
  EXPECT_NE(none.reason.find("nobody_here may not read it"), std::string::npos) << none.reason;
}

TEST_F(ServerBookTest, TheReadableColumnsHoldWhatTheRecordSays) {
  auto alice = Operator("alice");
  ASSERT_TRUE(alice->File(fixture::SampleEstimate()).Done());
  EXPECT_EQ(Sql("SELECT concat_ws('|', project, client, contact, phone, estimator, estimate_date, start_date,"
                " completion_date, changed_by) FROM cinquote.estimate"),
            "ACME SPRING CAMPAIGN|Acme Productions|John Smith|(555) 123-4567|Mary Jones|2026-12-22|2027-01-04|"
            "2027-01-15|alice");
  EXPECT_EQ(Sql("SELECT concat_ws('|', personnel, tape, production, duplication, remote, post_production, misc,"
                " total) FROM cinquote.estimate"),
            "3502.00|605.00|2400.00|36.00|100000.00|2770.00|495.00|109808.00");
  EXPECT_EQ(Sql("SELECT pg_typeof(total)::text || ' ' || (total = personnel + tape + production + duplication"
                " + remote + post_production + misc)::text FROM cinquote.estimate"),
            "numeric true");
  EXPECT_EQ(Sql("SELECT length(record) FROM cinquote.estimate"), "4092");
  EXPECT_EQ(Sql("SELECT changed_at > now() - interval '1 minute' FROM cinquote.estimate"), "t");
}

TEST_F(ServerBookTest, AServerStoppedAndStartedAgainIsReachedAgainByTheNextCall) {
  auto alice = Operator("alice");
  ASSERT_TRUE(alice->File(Estimate("BEFORE", "x")).Done());
  ASSERT_TRUE(server.StopImmediately());
  book::BookResult find = alice->Find("BEFORE", record, seen);
  EXPECT_EQ(find.status, BookStatus::Unreachable);
  EXPECT_EQ(find.reason.rfind("The book's server cannot be reached: ", 0), 0u) << find.reason;
  book::BookResult file = alice->File(Estimate("DURING", "x"));
  EXPECT_EQ(file.status, BookStatus::Unreachable);
  EXPECT_FALSE(file.unsure) << "nothing was sent: nothing can have been filed";
  ASSERT_TRUE(server.StartAgain()) << server.Error();
  EXPECT_TRUE(alice->File(Estimate("DURING", "x")).Done());
  EXPECT_TRUE(alice->Find("BEFORE", record, seen).Done());
}

// Through the proxy: a connection cut after the server carried a change out
// (its answer lost), or before the change reached it. The book looks at the
// estimate's row once it is connected again, and gives the truth: the
// change is made once, never twice, never lost.
TEST_F(ServerBookTest, AChangeWhoseConnectionWasCutIsSettledByLooking) {
  CuttingProxy proxy(server.Port());
  auto alice = book::NewPostgresBook("host=127.0.0.1 port=" + std::to_string(proxy.Port()) + " dbname=" +
                                       database + " user=alice");
  const std::string card = testsupport::ReadTestData("ratecard/fixture_card.dat");
  for (CuttingProxy::Cut cut : {CuttingProxy::Cut::Answer, CuttingProxy::Cut::Request}) {
    SCOPED_TRACE(cut == CuttingProxy::Cut::Answer ? "answer lost" : "request lost");
    const std::string name = cut == CuttingProxy::Cut::Answer ? "ANSWER" : "REQUEST";
    Version version;
    ASSERT_NO_FATAL_FAILURE(Warm(*alice));
    proxy.CutNext(cut);
    EXPECT_TRUE(alice->File(Estimate(name, "Filed")).Done());
    EXPECT_TRUE(proxy.CutDone());
    EXPECT_EQ(Client(name), "Filed");
    ASSERT_NO_FATAL_FAILURE(Warm(*alice));
    ASSERT_TRUE(alice->Find(name, record, version).Done());
    proxy.CutNext(cut);
    EXPECT_TRUE(alice->Replace(Estimate(name, "Revised"), version).Done());
    EXPECT_TRUE(proxy.CutDone());
    EXPECT_EQ(Client(name), "Revised");
    // The version given back is the one filed: the next revision goes through.
    EXPECT_TRUE(alice->Replace(Estimate(name, "Again"), version).Done());
    ASSERT_NO_FATAL_FAILURE(Warm(*alice));
    proxy.CutNext(cut);
    EXPECT_TRUE(alice->Delete(name, version).Done());
    EXPECT_TRUE(proxy.CutDone());
    EXPECT_EQ(Client(name), "(none)");
  }
  EXPECT_EQ(Sql("SELECT count(*) FROM cinquote.estimate"), "0");
}

// The answer lost and the server out of reach: the book cannot tell whether
// the change was made, and says so; asked for the same change again once
// the server answers, it settles it (made: done, and not made twice; not
// made: made now).
TEST_F(ServerBookTest, AChangeWhoseEndCannotBeToldIsSettledWhenAskedAgain) {
  CuttingProxy proxy(server.Port());
  auto alice = book::NewPostgresBook("host=127.0.0.1 port=" + std::to_string(proxy.Port()) + " dbname=" +
                                       database + " user=alice");
  for (CuttingProxy::Cut cut : {CuttingProxy::Cut::Answer, CuttingProxy::Cut::Request}) {
    const std::string name = cut == CuttingProxy::Cut::Answer ? "MADE" : "NOT MADE";
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Warm(*alice));
    proxy.CutNext(cut);
    proxy.Refuse(true);
    book::BookResult unsure = alice->File(Estimate(name, "Filed"));
    EXPECT_EQ(unsure.status, BookStatus::Unreachable);
    EXPECT_TRUE(unsure.unsure);
    EXPECT_EQ(Client(name), cut == CuttingProxy::Cut::Answer ? "Filed" : "(none)");
    proxy.Refuse(false);
    EXPECT_TRUE(alice->File(Estimate(name, "Filed")).Done());
    EXPECT_EQ(Sql("SELECT count(*) FROM cinquote.estimate WHERE name = '" + name + "'::bytea"), "1");
  }
}

// A server that stops answering (the network went dead after the request
// left) is given up after the answer timeout, not waited on; the change is
// then settled on a new connection.
TEST_F(ServerBookTest, AServerThatStopsAnsweringIsGivenUpAfterTheTimeout) {
  CuttingProxy proxy(server.Port());
  auto alice = book::NewPostgresBook("host=127.0.0.1 port=" + std::to_string(proxy.Port()) + " dbname=" +
                                           database + " user=alice",
                                       std::chrono::seconds(1));
  ASSERT_NO_FATAL_FAILURE(Warm(*alice));
  proxy.CutNext(CuttingProxy::Cut::Swallow);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(alice->File(Estimate("SWALLOWED", "Filed")).Done());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Client("SWALLOWED"), "Filed");
  // And a read, with the server then out of reach altogether.
  proxy.CutNext(CuttingProxy::Cut::Swallow);
  proxy.Refuse(true);
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(alice->Find("SWALLOWED", record, seen).status, BookStatus::Unreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(5));
}

TEST_F(ServerBookTest, AnEstimateHeldByAnotherChangeIsAMessageNotAWait) {
  auto alice = Operator("alice");
  ASSERT_TRUE(alice->File(Estimate("HELD", "x")).Done());
  Version version;
  ASSERT_TRUE(alice->Find("HELD", record, version).Done());
  // A psql session that took the row and went to lunch.
  PGconn* lunch = PQconnectdb(server.Conninfo(database).c_str());
  PQclear(PQexec(lunch, "BEGIN; SELECT * FROM cinquote.estimate FOR UPDATE"));
  const auto start = std::chrono::steady_clock::now();
  book::BookResult held = alice->Replace(Estimate("HELD", "y"), version);
  const auto waited = std::chrono::steady_clock::now() - start;
  PQfinish(lunch);
  EXPECT_EQ(held.status, BookStatus::Unreachable);
  EXPECT_EQ(held.reason, "Another change holds it just now.");
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_TRUE(alice->Replace(Estimate("HELD", "y"), version).Done());
}

TEST_F(ServerBookTest, ABookThatCannotBeOpenedSaysWhyAndNeverThePassword) {
  const std::string tcp = "host=127.0.0.1 port=" + std::to_string(server.Port()) + " dbname=" + database;
  const std::string plain = server.NewDatabase();
  ASSERT_FALSE(plain.empty());
  const std::string newer = server.NewBook();
  ASSERT_EQ(server.Sql(newer, "UPDATE cinquote.book SET schema_version = 99"), "");
  testsupport::TempDir empty;
  struct Case {
    std::string conninfo;
    std::string said;
  };
  const Case cases[] = {
      {tcp + " user=" + PrivatePostgres::kPasswordRole + " password=wrong-" + PrivatePostgres::kPassword,
       "password authentication failed for user \"penny\""},
      {"postgresql://" + std::string(PrivatePostgres::kPasswordRole) + ":bad" + PrivatePostgres::kPassword +
           "@127.0.0.1:" + std::to_string(server.Port()) + "/" + database,
       "password authentication failed"},
      {"host=" + empty.path() + " port=5999 dbname=x user=alice", "No such file or directory"},
      {server.Conninfo(plain, "alice"), "it is not an estimate book ('cinquote --book=... init' makes it one)."},
      {server.Conninfo(newer, "alice"), "it was made by a newer Cinquote (schema 99; this one reads schema 2)."},
      {server.Conninfo("no_such_database", "alice"), "database \"no_such_database\" does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    auto book = book::NewPostgresBook(c.conninfo);
    book::BookResult result = book->Find("X", record, seen);
    EXPECT_EQ(result.status, BookStatus::Unreachable);
    EXPECT_NE(result.reason.find(c.said), std::string::npos) << result.reason;
    EXPECT_EQ(result.reason.find(PrivatePostgres::kPassword), std::string::npos) << result.reason;
  }
  // The right password opens it, from the string or from libpq's password file.
  auto penny = book::NewPostgresBook(tcp + " user=" + PrivatePostgres::kPasswordRole + " password=" +
                                       PrivatePostgres::kPassword);
  EXPECT_TRUE(penny->File(Estimate("BY PENNY", "x")).Done());
}

}  // namespace
