// The estimate book on a PostgreSQL server against a plain libpq client
// running the same statements on the same server, and eight operators at
// once on one book; see README.md.
//
// The server is a private cluster started here (as the tests start theirs,
// tests/support/private_postgres.h), flushing as an office's server does:
// fsync and full page writes on, synchronous_commit=on for both sides. Each
// side works on a fresh book of its own: N estimates filed one by one (one
// transaction each), read back exactly in random order, walked in name
// order one step at a time, and deleted in random order. The plain client
// runs the book's own statements (their text and parameter types from
// filing's table), prepared once, with every value made before the clock
// starts; what it lacks is the program's work around them, which is what
// the ratio measures. Five rounds; in each, every phase runs on both sides
// one after the other, the side that goes first taking turns; each line
// gives the medians.
//
// Then eight operators, each a process with its own connection, for 30 s:
// each in turn files a new estimate or revises one of a shared set of 16
// (find, add one to its own count in the record, file the revision on the
// version it read; a revision refused as changed meanwhile is read again).
// Afterwards every operator's count in every shared estimate must be the
// number of its revisions the book took, and every estimate filed must be
// there: a lost update would show as a count short.
//
//   book_bench [ESTIMATES [SECONDS]]     (5000 and 30 by default)
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "book/book.h"
#include "book/postgres/columns_internal.h"
#include "book/postgres/statements_internal.h"
#include "book/postgres/postgres_book.h"
#include "private_postgres.h"
#include "random_names.h"
#include "real6/real6.h"

namespace {

using Clock = std::chrono::steady_clock;
using estimate::EstimateRecord;
using real6::Real6;

constexpr int kRounds = 5;
constexpr int kOperators = 8;
constexpr int kShared = 16;
// Both sides ask for it, whatever the server's setting.
constexpr const char* kDurable = " options='-c synchronous_commit=on'";

double PerSecond(size_t count, Clock::time_point start) {
  std::chrono::duration<double> took = Clock::now() - start;
  return static_cast<double>(count) / took.count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// An estimate as the screens file one: texts, dates, a few priced lines,
// its totals.
EstimateRecord Estimate(const std::string& name) {
  EstimateRecord e{};
  e.ProjectName.set(name);
  e.ClientName.set("Acme Productions");
  e.ContactName.set("John Smith");
  e.ContactPhone.set("(555) 123-4567");
  e.EstimateDate.set("Tue., Dec. 22, 2026");
  e.StartDate.set("Mon., Jan.  4, 2027");
  e.EstimateBy.set("Mary Jones");
  for (int line : {1, 2, 21, 41, 101}) {
    e.LineRate[line - 1] = real6::Real6FromInt(100 + line);
    e.LineUnits[line - 1] = real6::Real6FromInt(2);
    e.LineNumber[line - 1] = real6::Real6FromInt(line == 21 ? 0 : 1);
    e.LineAmount[line - 1] = real6::Real6FromInt(line == 21 ? 0 : 2 * (100 + line));
  }
  Real6 total;
  for (int c = 0; c < ratecard::kCategories; ++c) {
    Real6 sum;
    for (int i = c * 20; i < c * 20 + 20; ++i) sum = real6::Add(sum, e.LineAmount[i]);
    e.CategoryTotal[c] = sum;
    total = real6::Add(total, sum);
  }
  e.EstimateTotal = total;
  return e;
}

struct Rates {
  double save = 0, read = 0, walk = 0, remove = 0;
};

struct Workload {
  std::vector<std::string> names;
  std::vector<EstimateRecord> records;
  std::vector<size_t> readOrder, deleteOrder;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "book_bench: %s\n", what.c_str());
  std::exit(1);
}

// The book's side: one call of the book per operation, as the screens make them.
class BookSide {
 public:
  BookSide(const Workload& work, const std::string& conninfo) : work_(work), book_(book::NewPostgresBook(conninfo)) {
    if (book::BookResult r = book_->MayChange(book::BookPart::Estimates); !r.Done()) Fail("book: " + r.reason);
  }
  ~BookSide() { book_->Close(); }
  double Save() {
    const Clock::time_point start = Clock::now();
    for (const EstimateRecord& e : work_.records)
      if (book::BookResult r = book_->File(e); !r.Done()) Fail("book: not filed: " + r.reason);
    return PerSecond(work_.records.size(), start);
  }
  double Read() {
    const Clock::time_point start = Clock::now();
    for (size_t i : work_.readOrder)
      if (!book_->Find(work_.names[i], record_, version_).Done()) Fail("book: not found");
    return PerSecond(work_.readOrder.size(), start);
  }
  double Walk() {
    const Clock::time_point start = Clock::now();
    size_t walked = 0;
    book_->Rewind();
    while (book_->Next(record_, version_).Done()) ++walked;
    const double rate = PerSecond(walked, start);
    if (walked != work_.names.size()) Fail("book: walked " + std::to_string(walked));
    return rate;
  }
  double Delete() {
    const Clock::time_point start = Clock::now();
    for (size_t i : work_.deleteOrder)
      if (!book_->Delete(work_.names[i], book::Version{}).Done()) Fail("book: not deleted");
    return PerSecond(work_.deleteOrder.size(), start);
  }

 private:
  const Workload& work_;
  std::unique_ptr<book::Book> book_;
  EstimateRecord record_{};
  book::Version version_;
};

// A statement of the book run by hand: its values as the book sends them.
class Plain {
 public:
  explicit Plain(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) Fail(std::string("libpq: ") + PQerrorMessage(conn_));
    for (const book::pg::Statement* s : {&book::statements::kInsert, &book::statements::kAtMost,
                                           &book::statements::kFirst, &book::statements::kAfter,
                                           &book::statements::kDelete}) {
      std::vector<Oid> types;
      for (const char* p = s->params; *p != '\0'; ++p) types.push_back(TypeOf(*p));
      PGresult* made = PQprepare(conn_, s->name, s->sql, static_cast<int>(types.size()), types.data());
      if (PQresultStatus(made) != PGRES_COMMAND_OK) Fail(std::string("libpq: ") + PQresultErrorMessage(made));
      PQclear(made);
    }
  }
  ~Plain() { PQfinish(conn_); }

  // Runs it; the rows it gave (the first record copied out), or -1.
  int Run(const book::pg::Statement& s, const std::vector<book::pg::Value>& values, EstimateRecord* record) {
    const size_t n = values.size();
    const char* data[32];
    int lengths[32], formats[32];
    for (size_t i = 0; i < n; ++i) {
      data[i] = values[i].null ? nullptr : values[i].bytes.data();
      lengths[i] = static_cast<int>(values[i].bytes.size());
      formats[i] = s.params[i] == 'b' || s.params[i] == 'i' ? 1 : 0;
    }
    PGresult* result = PQexecPrepared(conn_, s.name, static_cast<int>(n), data, lengths, formats, 1);
    int rows = PQresultStatus(result) == PGRES_TUPLES_OK ? PQntuples(result) : -1;
    if (rows > 0 && record != nullptr && PQgetlength(result, 0, 1) == static_cast<int>(sizeof *record))
      std::memcpy(record, PQgetvalue(result, 0, 1), sizeof *record);
    if (rows < 0) std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(result));
    PQclear(result);
    return rows;
  }

 private:
  static Oid TypeOf(char letter) {
    switch (letter) {
      case 'b': return 17;
      case 'i': return 20;
      case 'n': return 1700;
      case 'd': return 1082;
      default: return 25;
    }
  }
  PGconn* conn_;
};

// The plain client's side: the same statements, their values made before.
class PlainSide {
 public:
  PlainSide(const Workload& work, const std::string& conninfo) : work_(work), plain_(conninfo) {
    for (size_t i = 0; i < work.records.size(); ++i) {
      const int64_t version = book::NewVersion();
      inserts_.push_back(book::EstimateValues(work.records[i], version));
      keys_.push_back({book::pg::BytesValue(work.names[i])});
      // The deletion takes the version it deletes, as the book's does.
      deletes_.push_back({book::pg::BytesValue(work.names[i]), book::pg::Int8Value(version)});
    }
  }
  double Save() {
    const Clock::time_point start = Clock::now();
    for (const auto& values : inserts_)
      if (plain_.Run(book::statements::kInsert, values, nullptr) != 1) Fail("libpq: not filed");
    return PerSecond(inserts_.size(), start);
  }
  double Read() {
    const Clock::time_point start = Clock::now();
    for (size_t i : work_.readOrder)
      if (plain_.Run(book::statements::kAtMost, keys_[i], &record_) != 1) Fail("libpq: not found");
    return PerSecond(work_.readOrder.size(), start);
  }
  double Walk() {
    const Clock::time_point start = Clock::now();
    size_t walked = 0;
    for (int rows = plain_.Run(book::statements::kFirst, {}, &record_); rows == 1;
         rows = plain_.Run(book::statements::kAfter, {book::pg::BytesValue(record_.ProjectName.str())}, &record_))
      ++walked;
    const double rate = PerSecond(walked, start);
    if (walked != work_.names.size()) Fail("libpq: walked " + std::to_string(walked));
    return rate;
  }
  double Delete() {
    const Clock::time_point start = Clock::now();
    for (size_t i : work_.deleteOrder)
      if (plain_.Run(book::statements::kDelete, deletes_[i], nullptr) != 1) Fail("libpq: not deleted");
    return PerSecond(work_.deleteOrder.size(), start);
  }

 private:
  const Workload& work_;
  Plain plain_;
  std::vector<std::vector<book::pg::Value>> inserts_, keys_, deletes_;
  EstimateRecord record_{};
};

std::string Rounds(const std::vector<double>& ratios) {
  std::string text;
  for (double r : ratios) {
    char one[32];
    std::snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : ",", r);
    text += one;
  }
  return text;
}

void PrintLine(const char* measure, const std::vector<Rates>& book, const std::vector<Rates>& plain,
               double Rates::*field) {
  std::vector<double> mine, theirs, ratios;
  for (size_t r = 0; r < book.size(); ++r) {
    mine.push_back(book[r].*field);
    theirs.push_back(plain[r].*field);
    ratios.push_back(book[r].*field / plain[r].*field);
  }
  std::printf("book/%s book=%.0f libpq=%.0f ratio=%.2f rounds=%s\n", measure, Median(mine), Median(theirs),
              Median(ratios), Rounds(ratios).c_str());
}

// What one operator did, sent back to the first process.
struct Tally {
  int me = 0;       // which operator
  int filed = 0;
  int revised = 0;
  int refused = 0;  // revisions refused as changed by another meanwhile
  int failed = 0;   // anything else that was not done
  std::array<int, kShared> mine{};  // revisions of each shared estimate the book took
};

std::string SharedName(int s) { return "SHARED " + std::to_string(s + 10); }

// One operator: until the time is up, files a new estimate or revises a
// shared one, as it comes.
Tally Operate(const std::string& conninfo, int me, int seconds) {
  Tally tally;
  tally.me = me;
  std::unique_ptr<book::Book> book = book::NewPostgresBook(conninfo);
  std::mt19937 random(static_cast<unsigned>(me) * 7919u + 17u);
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  EstimateRecord record{};
  while (Clock::now() < end) {
    if (random() % 2 == 0) {
      const std::string name = "OPERATOR " + std::to_string(me) + " JOB " + std::to_string(tally.filed + tally.failed);
      if (book->File(Estimate(name)).Done()) ++tally.filed;
      else ++tally.failed;
      continue;
    }
    const int s = static_cast<int>(random() % kShared);
    book::Version version;
    if (!book->Find(SharedName(s), record, version).Done()) {
      ++tally.failed;
      continue;
    }
    record.LineUnits[119 - me] = real6::Add(record.LineUnits[119 - me], real6::Real6FromInt(1));
    book::BookResult revised = book->Replace(record, version);
    if (revised.Done()) {
      ++tally.revised;
      ++tally.mine[s];
    } else if (revised.status == book::BookStatus::Changed) {
      ++tally.refused;
    } else {
      ++tally.failed;
    }
  }
  book->Close();
  return tally;
}

void RunOperators(testsupport::PrivatePostgres& server, int seconds) {
  const std::string database = server.NewBook();
  if (database.empty()) Fail(server.Error());
  const std::string conninfo = server.Conninfo(database, "alice") + kDurable;
  {
    std::unique_ptr<book::Book> book = book::NewPostgresBook(conninfo);
    for (int s = 0; s < kShared; ++s)
      if (!book->File(Estimate(SharedName(s))).Done()) Fail("the shared estimates were not filed");
  }
  int go[2], back[2];
  if (pipe(go) != 0 || pipe(back) != 0) Fail("no pipe");
  std::vector<pid_t> children;
  for (int me = 0; me < kOperators; ++me) {
    pid_t pid = fork();
    if (pid < 0) Fail("no fork");
    if (pid == 0) {
      close(go[1]);
      char start;
      if (read(go[0], &start, 1) != 1) _exit(1);
      Tally tally = Operate(conninfo, me, seconds);
      // Never the first process's exit: it owns the cluster.
      _exit(write(back[1], &tally, sizeof tally) == static_cast<ssize_t>(sizeof tally) ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(back[1]);
  const Clock::time_point start = Clock::now();
  const std::string starts(kOperators, 'g');
  if (write(go[1], starts.data(), starts.size()) != static_cast<ssize_t>(starts.size())) Fail("the operators did not start");
  std::vector<Tally> tallies(kOperators);
  int accounts = 0;
  for (Tally one; read(back[0], &one, sizeof one) == static_cast<ssize_t>(sizeof one); ++accounts)
    if (one.me >= 0 && one.me < kOperators) tallies[one.me] = one;
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (accounts != kOperators) Fail("an operator gave no account");

  // Every revision the book took must be in the shared estimates, and every
  // estimate filed in the book.
  std::unique_ptr<book::Book> book = book::NewPostgresBook(conninfo);
  long lost = 0, filed = 0, revised = 0, refused = 0, failed = 0;
  for (const Tally& t : tallies) filed += t.filed, revised += t.revised, refused += t.refused, failed += t.failed;
  for (int s = 0; s < kShared; ++s) {
    EstimateRecord record{};
    book::Version version;
    if (!book->Find(SharedName(s), record, version).Done()) Fail("a shared estimate is gone");
    for (int me = 0; me < kOperators; ++me) {
      const double counted = real6::Real6ToDouble(record.LineUnits[119 - me]);
      lost += std::abs(static_cast<long>(tallies[me].mine[s]) - static_cast<long>(counted));
    }
  }
  long present = 0;
  for (int me = 0; me < kOperators; ++me) {
    for (int job = 0; job < tallies[me].filed + tallies[me].failed; ++job) {
      EstimateRecord record{};
      book::Version version;
      if (book->Find("OPERATOR " + std::to_string(me) + " JOB " + std::to_string(job), record, version).Done()) ++present;
    }
  }
  const long lostFilings = std::max(0L, filed - present);
  std::printf("book/operators-%d seconds=%.0f changes/s=%.0f filed=%ld revised=%ld refused-as-changed=%ld failed=%ld "
              "lost-updates=%ld lost-filings=%ld\n",
              kOperators, elapsed, static_cast<double>(filed + revised) / elapsed, filed, revised, refused, failed, lost,
              lostFilings);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  if (count <= 0 || seconds <= 0) Fail("usage: book_bench [ESTIMATES [SECONDS]]");
  signal(SIGPIPE, SIG_IGN);
  testsupport::PrivatePostgres& server = testsupport::PrivatePostgres::Durable();
  if (!server.Missing().empty()) Fail("PostgreSQL is not installed: " + server.Missing());
  if (!server.Started()) Fail("the private cluster did not start: " + server.Error());

  Workload work;
  std::mt19937 random(20261225);
  work.names = RandomNames(static_cast<size_t>(count), random);
  for (size_t i = 0; i < work.names.size(); ++i) {
    work.records.push_back(Estimate(work.names[i]));
    work.readOrder.push_back(i);
    work.deleteOrder.push_back(i);
  }
  std::shuffle(work.readOrder.begin(), work.readOrder.end(), random);
  std::shuffle(work.deleteOrder.begin(), work.deleteOrder.end(), random);

  // Each phase runs on both sides one after the other, the side that goes
  // first taking turns, so that the two meet the same load.
  std::vector<Rates> book(kRounds), plain(kRounds);
  for (int round = 0; round < kRounds; ++round) {
    const std::string forBook = server.NewBook(), forPlain = server.NewBook();
    if (forBook.empty() || forPlain.empty()) Fail(server.Error());
    BookSide bookSide(work, server.Conninfo(forBook, "kate") + kDurable);
    PlainSide plainSide(work, server.Conninfo(forPlain, "kate") + kDurable);
    int turn = round;
    auto both = [&](double& mine, double& theirs, auto bookPhase, auto plainPhase) {
      if (turn++ % 2 == 0) {
        mine = (bookSide.*bookPhase)();
        theirs = (plainSide.*plainPhase)();
      } else {
        theirs = (plainSide.*plainPhase)();
        mine = (bookSide.*bookPhase)();
      }
    };
    both(book[round].save, plain[round].save, &BookSide::Save, &PlainSide::Save);
    both(book[round].read, plain[round].read, &BookSide::Read, &PlainSide::Read);
    both(book[round].walk, plain[round].walk, &BookSide::Walk, &PlainSide::Walk);
    both(book[round].remove, plain[round].remove, &BookSide::Delete, &PlainSide::Delete);
  }
  std::printf("book/estimates=%d rounds=%d server=private cluster on the local socket, fsync on, synchronous_commit=on\n",
              count, kRounds);
  PrintLine("save", book, plain, &Rates::save);
  PrintLine("read", book, plain, &Rates::read);
  PrintLine("walk", book, plain, &Rates::walk);
  PrintLine("delete", book, plain, &Rates::remove);
  std::fflush(stdout);
  RunOperators(server, seconds);
  return 0;
}
