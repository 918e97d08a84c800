// Inside the server book: the pieces the book on a PostgreSQL server
// (postgres_book.cpp) is made of, one concern each.
//
//   Connection      connecting, checking the database is a book, connecting
//                   again after a loss; Send, the one place a statement of
//                   the book's calls goes to the server and its answer is
//                   waited for; what a failed answer tells the screen
//   EstimateReads   finds, steps, name pages and the walk
//   ChangeRunner    a change run as a transaction of its own, and one whose
//                   answer was lost settled by asking the server (and by
//                   looking at its row), never sent blind
//   EstimateChanges filing, revising and deleting an estimate, and whether
//                   the operator may change a part of the book
//   RateCardCalls   the rate card read and written
//
// They share the position in name order (Position), which the reads and
// the estimates' changes both move.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/book.h"
#include "book/postgres/session_internal.h"
#include "book/postgres/transaction_internal.h"
#include "estimate/record.h"

namespace book::server {

// The name the position stands on; none: before the first, after the last.
using Position = std::optional<std::string>;

// --- the book's words (book_words.cpp) ----------------------------------------

// Outside text for the screen: code page 437, at most `most` characters.
std::string ScreenText(std::string_view utf8, size_t most);
// "Revised by ALICE at 14:02 on Tue., Dec. 22, 2026." (this machine's local time).
std::string WhoWhen(const std::string& verb, std::string_view who, int64_t secondsSince1970);
BookResult Result(BookStatus status, std::string reason = "");
// "The book's server cannot be reached: <why>."
BookResult Unreached(std::string_view why, bool unsure);
BookResult Unsure(BookResult result);
// "The book's server takes no changes now: it is read only." (a standby).
BookResult ServerReadOnly();
// Done, with what the server warned of as it made a change (none: "").
BookResult Warned(const std::vector<std::string>& warnings);

// --- connecting (connection.cpp) ----------------------------------------------

class Connection {
 public:
  Connection(const std::string& conninfo, std::chrono::milliseconds answerTimeout, std::chrono::milliseconds idleLimit);

  // Connects when not connected, and makes sure the database is a book this
  // program reads; Done, or why not for the screen (the connection then
  // dropped).
  BookResult Ready();
  // Ready, as the screens' start is told it.
  BookOpening Open();
  void Close() { session_.Drop(); }

  // One statement sent and its answer waited for. A connection the server
  // closed while it was idle is noticed first, and one is made (and
  // checked) when there is none.
  struct Sent {
    pg::Answer answer;
    BookResult ready;      // not Done: no connection; nothing was sent (the answer NotSent, saying why)
    bool earlier = false;  // it went on a connection made before this call
    bool lost = false;     // that connection was found lost: cut after it was sent, or gone before
  };
  Sent Send(const pg::Statement& statement, const std::vector<pg::Value>& values);
  // The same for the start of a change's transaction (pg::Begin): `id`
  // then says which it is.
  Sent Begin(pg::TransactionId& id);

  // A statement that changes nothing: sent once more when a connection made
  // before this call was found lost (a server restarted since the last call,
  // or one of a list of hosts that takes no changes now).
  pg::Answer Read(const pg::Statement& statement, const std::vector<pg::Value>& values);
  // What a read that failed gives the screen: why it could not even be sent,
  // else what the answer says.
  BookResult Failure(const pg::Answer& answer, BookPart part) const;
  // What a failed answer gives the screen: a role's refusal, a read-only
  // server, a lock, no answer in time, a lost connection (perhaps made:
  // `unsure` for a change that was cut), the server's own reason.
  BookResult Refusal(const pg::Answer& answer, BookPart part, bool unsure) const;

  // The role the book is used as, for the screen.
  std::string Operator() const { return ScreenText(session_.User(), 30); }
  // The session itself, for the walk's snapshot (snapshot_internal.h).
  pg::Session& Session() { return session_; }

 private:
  template <typename Run>
  Sent Sending(const Run& run);

  pg::Session session_;
  BookResult notReady_;  // why the last read could not even be sent
  std::string opening_;  // why the book could not be opened, for the screens' start
  BookOpening::Kind openingKind_ = BookOpening::Kind::Opened;
};

// --- reading (estimate_reads.cpp) ---------------------------------------------

class EstimateReads {
 public:
  EstimateReads(Connection& connection, Position& at) : connection_(connection), at_(at) {}

  BookResult Find(std::string_view name, estimate::EstimateRecord& record, Version& version);
  BookResult FindPartial(std::string& text, estimate::EstimateRecord& record, Version& version);
  BookResult Next(estimate::EstimateRecord& record, Version& version);
  BookResult Previous(estimate::EstimateRecord& record, Version& version);
  BookResult NextNames(int most, std::vector<std::string>& names);
  BookResult Walk(const std::function<void(const estimate::EstimateRecord&)>& each);

 private:
  BookResult Take(const pg::Answer& row, estimate::EstimateRecord& record, Version& version);
  BookResult Step(const pg::Answer& row, estimate::EstimateRecord& record, Version& version);

  Connection& connection_;
  Position& at_;
  estimate::EstimateRecord walked_{};  // each record of a walk
};

// --- a change and its settling (change_run.cpp) -------------------------------

enum class ChangeKind : uint8_t { None, File, Replace, Delete, Card };

// A change as it is sent, and kept when its answer was lost.
struct Pending {
  ChangeKind kind = ChangeKind::None;
  std::string name;
  // File, Replace, Card: the version it gives; Delete: the version it deletes.
  int64_t token = 0;
  pg::TransactionId id;  // its transaction, once begun
};

struct ChangeRun {
  enum class End { Answered, Made, Failed } end = End::Failed;
  pg::Answer answer;   // Answered: the server's rows
  int64_t made = 0;    // Made (settled by looking): the version it gave
  BookResult failure;  // Failed: what the screen is told
  std::vector<std::string> warnings;  // Answered, Made: the server's, as it made it
  // Done: answered with its one row, or made (settled by looking).
  bool Changed() const { return end == End::Made || (end == End::Answered && answer.Rows() == 1); }
};

class ChangeRunner {
 public:
  explicit ChangeRunner(Connection& connection) : connection_(connection) {}

  // Runs a change as one transaction that knows its id: BEGIN and the id,
  // the change, COMMIT. The same change asked for again after one whose end
  // was not known is first settled; so is one whose answer is lost now
  // (cancelled on the server first when none came in time): by asking the
  // server whether its transaction committed, waiting while it is still at
  // work, and sent once more only when it was certainly not made. Refused
  // by a server of a list of hosts that takes no changes, it is sent once
  // more on a new connection.
  ChangeRun Run(const Pending& change, const pg::Statement& statement, const std::vector<pg::Value>& values);
  // The change of that kind and name whose end could not be told, if any.
  const Pending* Unsettled(ChangeKind kind, const std::string& name) const {
    return pending_.kind == kind && pending_.name == name ? &pending_ : nullptr;
  }

 private:
  enum class Settled { Made, NotMade, Running, Unknown };
  // Made or not, else (Running, Unknown) what the screen is told.
  Settled Settle(const Pending& change, BookResult& unsettled);
  bool ReadOnlyAgain(const pg::Answer& refused, bool& tried);

  Connection& connection_;
  Pending pending_;  // a change sent whose answer was lost
};

// --- the estimates' changes (estimate_changes.cpp) ----------------------------

class EstimateChanges {
 public:
  EstimateChanges(Connection& connection, ChangeRunner& runner, Position& at)
      : connection_(connection), runner_(runner), at_(at) {}

  BookResult File(const estimate::EstimateRecord& record);
  BookResult Replace(const estimate::EstimateRecord& record, Version& version);
  BookResult Delete(std::string_view name, const Version& version);
  BookResult MayChange(BookPart part);

 private:
  BookResult Filed(const std::string& key, Version& version);
  BookResult WhyNot(const std::string& key, const Version& version);

  Connection& connection_;
  ChangeRunner& runner_;
  Position& at_;
};

// --- the rate card (rate_card.cpp) --------------------------------------------

class RateCardCalls {
 public:
  RateCardCalls(Connection& connection, ChangeRunner& runner) : connection_(connection), runner_(runner) {}

  BookResult Read(std::string& bytes, Version& version);
  BookResult Write(std::string_view bytes, Version& version);

 private:
  Connection& connection_;
  ChangeRunner& runner_;
};

}  // namespace book::server
