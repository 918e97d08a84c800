// A whole folder into the server book, the book replaced by a folder, and
// the whole book out: each in one transaction, so a load and a restore are
// all or nothing and a dump sees one moment.
//
// A connection lost inside the transaction ends it as failed: nothing is
// ever carried on outside it (the session connects only when told to). Lost
// before its COMMIT was sent, it cannot have committed; lost as it
// committed, it is settled by asking the server (transaction_internal.h),
// so that each says what is in the book afterwards.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "book/postgres/book_objects_internal.h"
#include "book/postgres/columns_internal.h"
#include "book/postgres/postgres_book.h"
#include "book/postgres/schema_internal.h"
#include "book/postgres/session_internal.h"
#include "book/postgres/snapshot_internal.h"
#include "book/postgres/statements_internal.h"
#include "book/postgres/transaction_internal.h"

namespace book {
namespace {

// Whether the session's database is a book this program reads (connecting
// first); `error` then says why not.
bool UsableBook(pg::Session& session, std::string& error) {
  const std::string problem = BookSchemaProblem(session);
  if (!problem.empty()) error = "The estimate book " + session.Where() + " cannot be used: " + problem;
  return problem.empty();
}

std::string Failure(const pg::Session& session, const pg::Answer& answer) {
  if (answer.outcome == pg::Outcome::Refused) {
    if (answer.sqlstate == "42501") return session.User() + " may not do that here: " + answer.message + ".";
    return "The server refused: " + answer.message + ".";
  }
  return "The connection to the book's server " + session.Where() + " was lost: " + answer.message + ".";
}

// A transaction of a whole book's worth, its id known, and the server's
// warnings it met.
class BookTransaction {
 public:
  explicit BookTransaction(pg::Session& session) : session_(session) {}

  bool Begin(std::string& error) { return Check(pg::Begin(session_, id_), error); }
  // The answer kept when it went through, else why not in `error` (the
  // transaction then rolled back, or ended with its connection).
  bool Check(pg::Answer answer, std::string& error) {
    Keep(answer.warnings);
    if (answer.Answered()) {
      last_ = std::move(answer);
      return true;
    }
    error = Failure(session_, answer);
    session_.Rollback();
    return false;
  }
  const pg::Answer& Last() const { return last_; }
  pg::Answer Run(const pg::Statement& statement, const std::vector<pg::Value>& values) {
    return session_.Run(statement, values);
  }
  void Rollback() { session_.Rollback(); }

  enum class End { Committed, NotCommitted, Unknown };
  // Commits; a COMMIT whose answer was lost is settled on a new connection.
  // `error` says why when it did not commit, or why that cannot be told.
  End Commit(const std::string& what, std::string& error) {
    pg::Answer committed = session_.Commit();
    Keep(committed.warnings);
    if (committed.Answered()) return End::Committed;
    if (committed.outcome != pg::Outcome::Cut) {
      error = Failure(session_, committed);
      session_.Rollback();
      return End::NotCommitted;
    }
    const std::string lost = "The connection to " + session_.Where() + " was lost as the " + what +
                             " was committed: " + committed.message;
    pg::Answer look;
    std::string why;
    const pg::Fate fate = pg::Settle(
        session_, id_, [this] { return session_.Connect(); }, pg::kFate, pg::FateValues(id_), look, why);
    session_.Drop();
    switch (fate) {
      case pg::Fate::Committed: return End::Committed;
      case pg::Fate::NotCommitted:
        error = lost + "; the server says it was not.";
        return End::NotCommitted;
      case pg::Fate::Running:
      case pg::Fate::Unknown: break;
    }
    error = lost + ". Whether it was committed cannot be told yet (" +
            (look.Answered() ? std::string("the server is not the one it began on") : why) +
            "); a dump, or psql, shows what the book holds.";
    return End::Unknown;
  }
  std::vector<std::string>& Warnings() { return warnings_; }

 private:
  // Each warning once (a trigger's, of every row, is one), a few at most.
  void Keep(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
      if (warnings_.size() < 8 && std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end())
        warnings_.push_back(warning);
  }

  pg::Session& session_;
  pg::TransactionId id_;
  pg::Answer last_;
  std::vector<std::string> warnings_;
};

// Whether the session's role may act as one of the two roles $1 and $2 (a
// superuser may act as any).
const pg::Statement kActsAsEither{
    "cq_acts_as_either",
    "SELECT coalesce((SELECT pg_has_role(current_user, oid, 'USAGE') FROM pg_roles WHERE rolname = $1), false)"
    " OR coalesce((SELECT pg_has_role(current_user, oid, 'USAGE') FROM pg_roles WHERE rolname = $2), false)",
    "tt"};

// A restore replaces the whole book, which only its owner or a rate keeper
// may: "" when the session's role is one, else why not.
std::string WhyNoRestore(pg::Session& session) {
  objects::BookState state;
  pg::Answer failed;
  if (!objects::ReadBookState(session, state, failed)) return Failure(session, failed) + " Nothing was changed.";
  const std::string owner = objects::RoleName(state.roles, objects::Role::Owner);
  const std::string keeper = objects::RoleName(state.roles, objects::Role::RateKeeper);
  pg::Answer may = session.Run(kActsAsEither, {pg::TextValue(owner), pg::TextValue(keeper)});
  if (!may.Answered()) return Failure(session, may) + " Nothing was changed.";
  if (may.Bool(0, 0)) return "";
  return session.User() + " may not restore the book " + session.Where() + ": a restore replaces the whole book, which"
         " only its owner (" + owner + ") or a rate keeper (" + keeper + ") may do. Nothing was changed.";
}

}  // namespace

PostgresBookLoad LoadPostgresBook(const std::string& conninfo,
                                  const std::function<bool(estimate::EstimateRecord&)>& next,
                                  const std::optional<std::string>& card) {
  PostgresBookLoad load;
  pg::Session session(conninfo);
  if (!UsableBook(session, load.error)) return load;
  BookTransaction transaction(session);
  auto fail = [&](std::string why) {
    load.state = PostgresBookLoad::State::Failed;
    load.loaded = 0;
    load.error = why + " Nothing was loaded.";
    load.warnings = std::move(transaction.Warnings());
    return load;
  };
  std::string error;
  if (!transaction.Begin(error)) return fail(error);
  estimate::EstimateRecord record{};
  while (next(record)) {
    if (!transaction.Check(transaction.Run(statements::kInsert, EstimateValues(record, NewVersion())), error))
      return fail(error);
    if (transaction.Last().Rows() == 0) load.taken.push_back(record.ProjectName.str());
    else ++load.loaded;
  }
  bool cardTaken = false;
  if (card) {
    if (!transaction.Check(transaction.Run(statements::kCard, {}), error)) return fail(error);
    if (transaction.Last().Rows() == 1) {
      cardTaken = transaction.Last().Bytes(0, 0) != *card;
    } else {
      std::vector<pg::Value> values = {pg::BytesValue(*card), pg::Int8Value(NewVersion()), CardDateValue(*card)};
      pg::Answer made = transaction.Run(statements::kCardMake, values);
      const bool notAKeeper = made.outcome == pg::Outcome::Refused && made.sqlstate == "42501";
      if (!transaction.Check(std::move(made), error)) {
        if (!notAKeeper) return fail(error);
        load = fail(error);
        load.error = session.User() + " may not load the folder's rate card: a folder with a rate card is loaded by a"
                     " rate keeper. Nothing was loaded.";
        return load;
      }
    }
  }
  load.warnings = transaction.Warnings();
  if (!load.taken.empty() || cardTaken) {
    transaction.Rollback();
    load.state = load.taken.empty() ? PostgresBookLoad::State::CardTaken : PostgresBookLoad::State::NamesTaken;
    load.loaded = 0;
    return load;
  }
  switch (transaction.Commit("load", error)) {
    case BookTransaction::End::Committed: break;
    case BookTransaction::End::NotCommitted: return fail(error);
    case BookTransaction::End::Unknown:
      load.state = PostgresBookLoad::State::Failed;
      load.loaded = 0;
      load.error = error;
      load.warnings = std::move(transaction.Warnings());
      return load;
  }
  load.warnings = std::move(transaction.Warnings());
  load.state = PostgresBookLoad::State::Loaded;
  return load;
}

PostgresBookRead ReadPostgresBook(const std::string& conninfo,
                                  const std::function<bool(const estimate::EstimateRecord&)>& each) {
  PostgresBookRead read;
  pg::Session session(conninfo);
  if (!UsableBook(session, read.error)) return read;
  bool whole = true;
  pg::Answer ended = ReadBookSnapshot(session, "record", read.card, [&](const pg::Answer& rows, int r) {
    std::string_view bytes = rows.Bytes(r, 0);
    estimate::EstimateRecord record{};
    if (bytes.size() != sizeof record) return whole = false;
    std::memcpy(&record, bytes.data(), sizeof record);
    ++read.estimates;
    return each(record);
  });
  read.warnings = ended.warnings;
  if (!ended.Answered()) {
    read.error = Failure(session, ended) + " Nothing was read whole.";
  } else if (!whole) {
    read.error = "The book holds an estimate that is not 4092 bytes long.";
  } else {
    read.done = true;
  }
  return read;
}

PostgresBookRestore RestorePostgresBook(const std::string& conninfo,
                                        const std::function<bool(estimate::EstimateRecord&)>& next,
                                        const std::optional<std::string>& card) {
  PostgresBookRestore restore;
  pg::Session session(conninfo);
  if (!UsableBook(session, restore.error)) return restore;
  restore.where = session.Where();
  if (std::string why = WhyNoRestore(session); !why.empty()) {
    restore.error = why;
    return restore;
  }
  BookTransaction transaction(session);
  auto fail = [&](std::string why) {
    restore.error = why;
    restore.replaced = restore.restored = 0;
    restore.gone.clear();
    restore.warnings = std::move(transaction.Warnings());
    return restore;
  };
  std::string error;
  // No change by anyone else between taking the book's estimates out and
  // filing the folder's; reading goes on meanwhile.
  if (!transaction.Begin(error) ||
      !transaction.Check(session.RunFixed("LOCK TABLE cinquote.estimate IN SHARE ROW EXCLUSIVE MODE"), error))
    return fail(error + " Nothing was changed.");
  if (!transaction.Check(transaction.Run(statements::kDeleteAll, {}), error)) return fail(error + " Nothing was changed.");
  std::set<std::string> gone;
  for (int r = 0; r < transaction.Last().Rows(); ++r) gone.emplace(transaction.Last().Bytes(r, 0));
  restore.replaced = transaction.Last().Rows();
  estimate::EstimateRecord record{};
  while (next(record)) {
    if (!transaction.Check(transaction.Run(statements::kInsert, EstimateValues(record, NewVersion())), error))
      return fail(error + " Nothing was changed.");
    restore.restored += transaction.Last().Rows();
    gone.erase(record.ProjectName.str());
  }
  restore.gone.assign(gone.begin(), gone.end());
  std::sort(restore.gone.begin(), restore.gone.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
    });
  });
  if (card) {
    if (!transaction.Check(transaction.Run(statements::kCard, {}), error)) return fail(error + " Nothing was changed.");
    restore.cardThere = transaction.Last().Rows() == 1;
    restore.cardChanged = !restore.cardThere || transaction.Last().Bytes(0, 0) != *card;
    if (restore.cardChanged &&
        !transaction.Check(transaction.Run(statements::kCardPut, {pg::BytesValue(*card), pg::Int8Value(NewVersion()),
                                                                  CardDateValue(*card)}),
                           error))
      return fail(error + " Nothing was changed.");
  }
  switch (transaction.Commit("restore", error)) {
    case BookTransaction::End::Committed: break;
    case BookTransaction::End::NotCommitted: return fail(error + " Nothing was changed.");
    case BookTransaction::End::Unknown: return fail(error);
  }
  restore.warnings = std::move(transaction.Warnings());
  restore.done = true;
  return restore;
}

}  // namespace book
