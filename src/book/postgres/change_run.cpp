// Inside the server book: a change sent, and one whose answer was lost
// settled by looking. Each change is one statement in a transaction of its
// own (the server's autocommit) and carries a new version chosen here (a
// random 63-bit number), so the row tells whether it was made. The call
// then gives the truth, or, when the server cannot be reached at all, says
// that it cannot tell (BookResult::unsure) and settles it when the same
// change is asked for again.
#include <string>
#include <vector>

#include "book/postgres/postgres_book_internal.h"
#include "book/postgres/statements_internal.h"

namespace book::server {
namespace {

namespace sql = statements;
using pg::Answer;
using pg::Outcome;

ChangeRun Made(int64_t version) {
  ChangeRun run;
  run.end = ChangeRun::End::Made;
  run.made = version;
  return run;
}

ChangeRun Failed(BookResult failure) {
  ChangeRun run;
  run.failure = std::move(failure);
  return run;
}

}  // namespace

// Whether a change whose answer was lost was made, by looking at its row;
// Unknown when the book cannot be reached (`look` says why).
ChangeRunner::Settled ChangeRunner::Settle(const Pending& change, Answer& look) {
  look = change.kind == ChangeKind::Card ? connection_.Read(sql::kCardWho, {})
                                         : connection_.Read(sql::kWhoChanged, {pg::BytesValue(change.name)});
  if (!look.Answered()) return Settled::Unknown;
  const bool there = look.Rows() == 1;
  if (change.kind == ChangeKind::Delete) return there ? Settled::NotMade : Settled::Made;
  return there && look.Int8(0, 0) == change.token ? Settled::Made : Settled::NotMade;
}

ChangeRun ChangeRunner::Run(const Pending& change, const pg::Statement& statement, const std::vector<pg::Value>& values) {
  const BookPart part = change.kind == ChangeKind::Card ? BookPart::RateCard : BookPart::Estimates;
  Answer look;
  if (pending_.kind == change.kind && pending_.name == change.name) {
    switch (Settle(pending_, look)) {
      case Settled::Made: {
        const int64_t made = pending_.token;
        pending_ = {};
        return Made(made);
      }
      case Settled::Unknown: return Failed(Unsure(connection_.Failure(look, part)));
      case Settled::NotMade: break;
    }
  }
  pending_ = {};
  for (int attempt = 0;; ++attempt) {
    Connection::Sent sent = connection_.Send(statement, values);
    if (!sent.ready.Done()) return Failed(sent.ready);
    ChangeRun run;
    run.answer = std::move(sent.answer);
    const Outcome outcome = run.answer.outcome;
    if (outcome == Outcome::Answered) {
      run.end = ChangeRun::End::Answered;
      return run;
    }
    if (outcome == Outcome::Refused) return Failed(connection_.Refusal(run.answer, part, false));
    if (outcome == Outcome::NotSent) {
      // Nothing went: a connection cut since the last call is made again.
      if (sent.earlier && attempt == 0 && sent.lost) continue;
      return Failed(connection_.Refusal(run.answer, part, false));
    }
    pending_ = change;
    switch (Settle(change, look)) {
      case Settled::Made: pending_ = {}; return Made(change.token);
      case Settled::Unknown: return Failed(Unsure(connection_.Failure(look, part)));
      case Settled::NotMade:
        pending_ = {};
        if (attempt > 0) return Failed(connection_.Refusal(run.answer, part, false));
        break;
    }
  }
}

}  // namespace book::server
