// A whole folder into the server book, the book replaced by a folder, and
// the whole book out: each in one transaction, so a load and a restore are
// all or nothing and a dump sees one moment.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "book/postgres/book_objects_internal.h"
#include "book/postgres/columns_internal.h"
#include "book/postgres/schema_internal.h"
#include "book/postgres/snapshot_internal.h"
#include "book/postgres/statements_internal.h"
#include "book/postgres/session_internal.h"
#include "book/postgres/postgres_book.h"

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
  return "The book's server " + session.Where() + " cannot be reached: " + answer.message + ".";
}

// Why a transaction on the book ended unfinished, and `unchanged` (" Nothing
// was loaded.") unless the connection was cut, when nothing can be said;
// the transaction rolled back.
std::string Abandon(pg::Session& session, const pg::Answer& answer, const char* unchanged) {
  std::string why = Failure(session, answer) + (answer.outcome == pg::Outcome::Cut ? "" : unchanged);
  if (session.Connected()) session.RunFixed("ROLLBACK");
  return why;
}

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
  auto fail = [&](const pg::Answer& answer) {
    load.state = PostgresBookLoad::State::Failed;
    load.error = Abandon(session, answer, " Nothing was loaded.");
    return load;
  };
  if (pg::Answer begun = session.RunFixed("BEGIN"); !begun.Answered()) return fail(begun);
  estimate::EstimateRecord record{};
  while (next(record)) {
    pg::Answer filed = session.Run(statements::kInsert, EstimateValues(record, NewVersion()));
    if (!filed.Answered()) return fail(filed);
    if (filed.Rows() == 0) load.taken.push_back(record.ProjectName.str());
    else ++load.loaded;
  }
  bool cardTaken = false;
  if (card) {
    pg::Answer there = session.Run(statements::kCard, {});
    if (!there.Answered()) return fail(there);
    if (there.Rows() == 1) {
      cardTaken = there.Bytes(0, 0) != *card;
    } else {
      std::vector<pg::Value> values = {pg::BytesValue(*card), pg::Int8Value(NewVersion()), CardDateValue(*card)};
      pg::Answer made = session.Run(statements::kCardMake, values);
      if (made.outcome == pg::Outcome::Refused && made.sqlstate == "42501") {
        fail(made);
        load.error = session.User() + " may not load the folder's rate card: a folder with a rate card is loaded by a"
                     " rate keeper. Nothing was loaded.";
        return load;
      }
      if (!made.Answered()) return fail(made);
    }
  }
  if (!load.taken.empty() || cardTaken) {
    session.RunFixed("ROLLBACK");
    load.state = load.taken.empty() ? PostgresBookLoad::State::CardTaken : PostgresBookLoad::State::NamesTaken;
    load.loaded = 0;
    return load;
  }
  pg::Answer committed = session.RunFixed("COMMIT");
  if (!committed.Answered()) {
    load.state = PostgresBookLoad::State::Failed;
    load.loaded = 0;
    load.error = committed.outcome == pg::Outcome::Cut
                     ? "The connection to " + session.Where() + " was lost as the load was committed: " +
                           committed.message + ". Whether the estimates are in the book cannot be told here; a "
                           "dump, or psql, shows it."
                     : Failure(session, committed) + " Nothing was loaded.";
    return load;
  }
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
  if (!ended.Answered()) {
    read.error = Failure(session, ended);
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
  auto fail = [&](const pg::Answer& answer) {
    restore.error = Abandon(session, answer, " Nothing was changed.");
    restore.replaced = restore.restored = 0;
    restore.gone.clear();
    return restore;
  };
  // No change by anyone else between taking the book's estimates out and
  // filing the folder's; reading goes on meanwhile.
  if (pg::Answer begun = session.RunFixed("BEGIN; LOCK TABLE cinquote.estimate IN SHARE ROW EXCLUSIVE MODE");
      !begun.Answered())
    return fail(begun);
  pg::Answer out = session.Run(statements::kDeleteAll, {});
  if (!out.Answered()) return fail(out);
  std::set<std::string> gone;
  for (int r = 0; r < out.Rows(); ++r) gone.emplace(out.Bytes(r, 0));
  restore.replaced = out.Rows();
  estimate::EstimateRecord record{};
  while (next(record)) {
    pg::Answer filed = session.Run(statements::kInsert, EstimateValues(record, NewVersion()));
    if (!filed.Answered()) return fail(filed);
    restore.restored += filed.Rows();
    gone.erase(record.ProjectName.str());
  }
  restore.gone.assign(gone.begin(), gone.end());
  std::sort(restore.gone.begin(), restore.gone.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
    });
  });
  if (card) {
    pg::Answer there = session.Run(statements::kCard, {});
    if (!there.Answered()) return fail(there);
    restore.cardThere = there.Rows() == 1;
    restore.cardChanged = !restore.cardThere || there.Bytes(0, 0) != *card;
    if (restore.cardChanged) {
      pg::Answer put = session.Run(statements::kCardPut, {pg::BytesValue(*card), pg::Int8Value(NewVersion()), CardDateValue(*card)});
      if (!put.Answered()) return fail(put);
    }
  }
  pg::Answer committed = session.RunFixed("COMMIT");
  if (!committed.Answered()) {
    restore.error = committed.outcome == pg::Outcome::Cut
                        ? "The connection to " + session.Where() + " was lost as the restore was committed: " +
                              committed.message + ". Whether the book was restored cannot be told here; a dump, "
                              "or psql, shows it."
                        : Failure(session, committed) + " Nothing was changed.";
    restore.replaced = restore.restored = 0;
    restore.gone.clear();
    return restore;
  }
  restore.done = true;
  return restore;
}

}  // namespace book
