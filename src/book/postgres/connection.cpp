// Inside the server book: its connection, made when first used and again
// whenever it was lost, and the one place a statement of the book's calls
// is sent and its answer waited for.
#include <string>
#include <vector>

#include "book/postgres/postgres_book_internal.h"
#include "book/postgres/schema_internal.h"

namespace book::server {

using pg::Answer;
using pg::Outcome;

Connection::Connection(const std::string& conninfo, std::chrono::milliseconds answerTimeout,
                       std::chrono::milliseconds idleLimit)
    : session_(conninfo) {
  session_.answerTimeout = answerTimeout;
  session_.idleLimit = idleLimit;
}

BookResult Connection::Ready() {
  session_.NoticeClosed();
  if (session_.Connected()) return {};
  std::string problem = BookSchemaProblem(session_);
  if (problem.empty()) return {};
  opening_ = ScreenText(problem, 320);
  if (!session_.Connected()) {
    // Reached, and refused (a password, a role, a database): not a server
    // out of reach.
    if (session_.LoginRefused()) {
      openingKind_ = BookOpening::Kind::Refused;
      return Result(BookStatus::Unreachable,
                    "The book's server refused the connection: " + ScreenText(problem, 320));
    }
    openingKind_ = BookOpening::Kind::Unreachable;
    return Unreached(problem.substr(0, problem.size() - 1), false);
  }
  openingKind_ = BookOpening::Kind::Refused;
  session_.Drop();
  return Result(BookStatus::Unreachable, "The book " + ScreenText(session_.Where(), 60) + " cannot be used: " + opening_);
}

BookOpening Connection::Open() {
  pg::Session::Call call(session_);
  if (Ready().Done()) return {};
  BookOpening opening;
  opening.kind = openingKind_;
  opening.message = "The estimate book " + ScreenText(session_.Where(), 80) + " cannot be opened: " + opening_;
  return opening;
}

template <typename Run>
Connection::Sent Connection::Sending(const Run& run) {
  Sent sent;
  session_.NoticeClosed();
  sent.earlier = session_.Connected();
  sent.ready = Ready();
  if (!sent.ready.Done()) {
    sent.answer.outcome = Outcome::NotSent;
    sent.answer.message = sent.ready.reason;
    return sent;
  }
  sent.answer = run();
  sent.lost = (sent.answer.outcome == Outcome::Cut && !sent.answer.timedOut) ||
              (sent.answer.outcome == Outcome::NotSent && !session_.Connected());
  return sent;
}

Connection::Sent Connection::Send(const pg::Statement& statement, const std::vector<pg::Value>& values) {
  return Sending([&] { return session_.Run(statement, values); });
}

Connection::Sent Connection::Begin(pg::TransactionId& id) {
  return Sending([&] { return pg::Begin(session_, id); });
}

Answer Connection::Read(const pg::Statement& statement, const std::vector<pg::Value>& values) {
  pg::Session::Call call(session_);
  for (int attempt = 0;; ++attempt) {
    Sent sent = Send(statement, values);
    notReady_ = sent.ready;
    if (!sent.lost || !sent.earlier || attempt > 0) return std::move(sent.answer);
  }
}

BookResult Connection::Failure(const Answer& answer, BookPart part) const {
  if (!notReady_.Done()) return notReady_;
  return Refusal(answer, part, false);
}

BookResult Connection::Refusal(const Answer& answer, BookPart part, bool unsure) const {
  if (answer.outcome == Outcome::Refused) {
    const std::string& state = answer.sqlstate;
    if (state == "42501")
      return part == BookPart::Estimates
                 ? Result(BookStatus::ReadOnly, "The estimate book is read only for " + Operator() + ".")
                 : Result(BookStatus::ReadOnly,
                          "Only a rate keeper may change the rate card; " + Operator() + " is not one.");
    if (state == "25006") return ServerReadOnly();
    if (state == "55P03") return Result(BookStatus::Unreachable, "Another change holds it just now.");
    // Cancelled after the program's wait, or stopped by the server's own
    // timeout: it was not made.
    if (state == "57014")
      return Result(BookStatus::Unreachable, "The book's server gave no answer in time (" +
                                                 ScreenText(answer.message, 120) + ").");
    if (state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) return Unreached(answer.message, unsure);
    return Result(BookStatus::Unreachable, "The book's server refused: " + ScreenText(answer.message, 160) + ".");
  }
  return Unreached(answer.message, unsure && answer.outcome == Outcome::Cut);
}

}  // namespace book::server
