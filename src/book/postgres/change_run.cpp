// Inside the server book: a change run, and one whose answer was lost
// settled. Each change is one statement in a transaction of its own that
// knows its id (transaction_internal.h), and carries a version chosen here
// (a random 63-bit number) or the version it deletes. A change whose answer
// does not come is cancelled on the server and then settled: the server is
// asked whether its transaction committed, and while it is still at work
// the change is never sent again, for it may yet be made. Where the server
// cannot answer for the transaction (another history: a standby promoted,
// a crash), its row tells: the version it gave is there, or the version it
// deleted still is, or the name's deletion note is the transaction's own.
// The call then gives the truth, or says that it cannot tell yet
// (BookResult::unsure) and settles it when the same change is asked for
// again.
#include <string>
#include <vector>

#include "book/postgres/postgres_book_internal.h"
#include "os/end_request.h"

namespace book::server {
namespace {

using pg::Answer;
using pg::Outcome;

ChangeRun Made(int64_t version, std::vector<std::string> warnings = {}) {
  ChangeRun run;
  run.end = ChangeRun::End::Made;
  run.made = version;
  run.warnings = std::move(warnings);
  return run;
}

ChangeRun Failed(BookResult failure) {
  ChangeRun run;
  run.failure = std::move(failure);
  return run;
}

// The looks that settle a change: its transaction's fate ($1, $2), then
// what its row says ($3 the name): the estimate's version, and the xid of
// the transaction that wrote the name's deletion note; the rate card's
// version.
const pg::Statement& EstimateLook() {
  static const std::string sql = std::string("SELECT ") + pg::kFateColumns +
                                 ", (SELECT version FROM cinquote.estimate WHERE name = $3),"
                                 " (SELECT xmin::text::int8 FROM cinquote.deleted_estimate WHERE name = $3)";
  static const pg::Statement look{"cq_settle_estimate", sql.c_str(), "itb"};
  return look;
}

const pg::Statement& CardLook() {
  static const std::string sql = std::string("SELECT ") + pg::kFateColumns + ", (SELECT version FROM cinquote.rate_card)";
  static const pg::Statement look{"cq_settle_card", sql.c_str(), "it"};
  return look;
}

// Whether the row shows the change made, when its transaction's fate
// cannot be told.
bool RowShowsMade(const Pending& change, const Answer& look) {
  const bool versioned = !look.Null(0, 2);
  const int64_t version = look.Int8(0, 2);
  if (change.kind != ChangeKind::Delete) return versioned && version == change.token;
  if (versioned && version == change.token) return false;  // what it deletes is still there
  return !look.Null(0, 3) && look.Int8(0, 3) == (change.id.xid & 0xFFFFFFFF);
}

}  // namespace

ChangeRunner::Settled ChangeRunner::Settle(const Pending& change, BookResult& unsettled) {
  pg::Session& session = connection_.Session();
  BookResult notReady;
  auto connect = [&] {
    notReady = connection_.Ready();
    return notReady.Done() ? std::string() : notReady.reason;
  };
  std::vector<pg::Value> values = pg::FateValues(change.id);
  if (change.kind != ChangeKind::Card) values.push_back(pg::BytesValue(change.name));
  Answer look;
  std::string why;
  const pg::Fate fate = pg::Settle(session, change.id, connect, change.kind == ChangeKind::Card ? CardLook() : EstimateLook(),
                                   values, look, why);
  switch (fate) {
    case pg::Fate::Committed: return Settled::Made;
    case pg::Fate::NotCommitted: return Settled::NotMade;
    case pg::Fate::Running:
      unsettled = Unsure(Result(BookStatus::Unreachable, "The book's server has not finished it yet."));
      return Settled::Running;
    case pg::Fate::Unknown: break;
  }
  if (!look.Answered()) {
    unsettled = Unsure(!notReady.Done() ? notReady : Unreached(why, true));
    return Settled::Unknown;
  }
  return RowShowsMade(change, look) ? Settled::Made : Settled::NotMade;
}

// A server of a list of hosts that takes no changes now (a standby where
// the primary was) refused it: the primary is looked for once more, on a
// new connection.
bool ChangeRunner::ReadOnlyAgain(const Answer& refused, bool& tried) {
  if (tried || refused.outcome != Outcome::Refused || refused.sqlstate != "25006" || !connection_.Session().HostList())
    return false;
  tried = true;
  connection_.Close();
  return true;
}

ChangeRun ChangeRunner::Run(const Pending& change, const pg::Statement& statement, const std::vector<pg::Value>& values) {
  pg::Session& session = connection_.Session();
  pg::Session::Call call(session);
  const BookPart part = change.kind == ChangeKind::Card ? BookPart::RateCard : BookPart::Estimates;
  if (pending_.kind == change.kind && pending_.name == change.name) {
    BookResult unsettled;
    switch (Settle(pending_, unsettled)) {
      case Settled::Made: {
        const int64_t made = pending_.token;
        pending_ = {};
        return Made(made);
      }
      case Settled::NotMade: break;
      case Settled::Running:
      case Settled::Unknown: return Failed(unsettled);
    }
  }
  pending_ = {};
  bool beganAgain = false, sentAgain = false, readOnlyAgain = false;
  for (;;) {
    Pending sending = change;
    Connection::Sent begun = connection_.Begin(sending.id);
    if (!begun.ready.Done()) return Failed(begun.ready);
    if (!begun.answer.Answered()) {
      session.Rollback();
      // Nothing of the change went: a connection cut since the last call, or
      // one that no longer answers, is made again; a standby of a list of
      // hosts (which gives a transaction no id) looks for the primary.
      if ((begun.lost || begun.answer.outcome == Outcome::Cut) && begun.earlier && !beganAgain) {
        beganAgain = true;
        continue;
      }
      if (ReadOnlyAgain(begun.answer, readOnlyAgain)) continue;
      return Failed(connection_.Refusal(begun.answer, part, false));
    }
    // From here the change may be made, and is settled before anything
    // else is sent for it.
    pending_ = sending;
    Answer done = session.Run(statement, values);
    Answer lost;
    if (done.Answered()) {
      Answer committed = session.Commit();
      if (committed.Answered()) {
        pending_ = {};
        ChangeRun run;
        run.end = ChangeRun::End::Answered;
        run.warnings = std::move(done.warnings);
        run.warnings.insert(run.warnings.end(), committed.warnings.begin(), committed.warnings.end());
        run.answer = std::move(done);
        return run;
      }
      if (committed.outcome == Outcome::Refused) {
        pending_ = {};
        session.Rollback();
        return Failed(connection_.Refusal(committed, part, false));
      }
      lost = std::move(committed);
    } else if (done.outcome == Outcome::Refused) {
      pending_ = {};
      session.Rollback();
      if (ReadOnlyAgain(done, readOnlyAgain)) continue;
      return Failed(connection_.Refusal(done, part, false));
    } else {
      lost = std::move(done);
    }
    // Its answer lost: settled, never sent blind. The program told to end
    // leaves it for the next start to see.
    BookResult unsettled = Unsure(Unreached(lost.message, true));
    switch (os::EndRequested() ? Settled::Unknown : Settle(pending_, unsettled)) {
      case Settled::Made: {
        pending_ = {};
        return Made(change.token, std::move(lost.warnings));
      }
      case Settled::NotMade:
        pending_ = {};
        if (!sentAgain) {
          sentAgain = true;
          continue;
        }
        return Failed(connection_.Refusal(lost, part, false));
      case Settled::Running:
      case Settled::Unknown: return Failed(unsettled);
    }
  }
}

}  // namespace book::server
