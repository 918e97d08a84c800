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

Connection::Connection(const std::string& conninfo, std::chrono::milliseconds answerTimeout) : session_(conninfo) {
  session_.answerTimeout = answerTimeout;
}

BookResult Connection::Ready() {
  session_.NoticeClosed();
  if (session_.Connected()) return {};
  std::string problem = BookSchemaProblem(session_);
  if (problem.empty()) return {};
  opening_ = ScreenText(problem, 120);
  openingKind_ = BookOpening::Kind::Unreachable;
  if (!session_.Connected()) return Unreached(problem.substr(0, problem.size() - 1), false);
  openingKind_ = BookOpening::Kind::Refused;
  session_.Drop();
  return Result(BookStatus::Unreachable, "The book " + ScreenText(session_.Where(), 60) + " cannot be used: " + opening_);
}

BookOpening Connection::Open() {
  if (Ready().Done()) return {};
  BookOpening opening;
  opening.kind = openingKind_;
  opening.message = "The estimate book " + ScreenText(session_.Where(), 80) + " cannot be opened: " + opening_;
  return opening;
}

Connection::Sent Connection::Send(const pg::Statement& statement, const std::vector<pg::Value>& values) {
  Sent sent;
  session_.NoticeClosed();
  sent.earlier = session_.Connected();
  sent.ready = Ready();
  if (!sent.ready.Done()) {
    sent.answer.outcome = Outcome::NotSent;
    sent.answer.message = sent.ready.reason;
    return sent;
  }
  sent.answer = session_.Run(statement, values);
  sent.lost = sent.answer.outcome == Outcome::Cut || (sent.answer.outcome == Outcome::NotSent && !session_.Connected());
  return sent;
}

Answer Connection::Read(const pg::Statement& statement, const std::vector<pg::Value>& values) {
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
    if (state == "25006") return Result(BookStatus::ReadOnly, "The book's server takes no changes now: it is read only.");
    if (state == "55P03")
      return Result(BookStatus::Unreachable, "Another change holds it just now; nothing was changed.");
    if (state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) return Unreached(answer.message, unsure);
    return Result(BookStatus::Unreachable, "The book's server refused: " + ScreenText(answer.message, 120) + ".");
  }
  return Unreached(answer.message, unsure && answer.outcome == Outcome::Cut);
}

}  // namespace book::server
