// A whole folder into the server book, and the whole book out: each in one
// transaction, so a load is all or nothing and a dump sees one moment.
#include <cstring>
#include <string>

#include "filing/book_columns_internal.h"
#include "filing/book_schema_internal.h"
#include "filing/book_statements_internal.h"
#include "filing/pg_session_internal.h"
#include "filing/postgres_book.h"

namespace filing {
namespace {

// How many records each fetch of a dump brings.
constexpr const char* kFetch = "FETCH 500 FROM cinquote_dump";

// The problem phrase brings its own full stop, so none is added here.
std::string Unusable(pg::Session& session, const std::string& problem) {
  return "The estimate book " + session.Where() + " cannot be used: " + problem;
}

// An answer that is not Refused is told as a server out of reach. SQLSTATE 42501 is PostgreSQL's
// insufficient privilege, told with the role's name because the remedy is a grant to it.
std::string Failure(const pg::Session& session, const pg::Answer& answer) {
  if (answer.outcome == pg::Outcome::Refused) {
    if (answer.sqlstate == "42501") return session.User() + " may not do that here: " + answer.message + ".";
    return "The server refused: " + answer.message + ".";
  }
  return "The book's server " + session.Where() + " cannot be reached: " + answer.message + ".";
}

}  // namespace

// Files the estimates one by one in a single transaction and goes on past taken names, so the
// caller gets the full list of them rather than the first. One taken name, or a different card in
// the book, undoes the whole load.
PostgresBookLoad LoadPostgresBook(const std::string& conninfo,
                                  const std::function<bool(estimate::EstimateRecord&)>& next,
                                  const std::optional<std::string>& card) {
  PostgresBookLoad load;
  pg::Session session(conninfo);
  if (std::string problem = BookSchemaProblem(session); !problem.empty()) {
    load.error = Unusable(session, problem);
    return load;
  }
  // The text is made before the ROLLBACK, from the answer that failed. On a cut connection none is
  // sent: the server drops an open transaction by itself.
  auto fail = [&](const pg::Answer& answer) {
    load.state = PostgresBookLoad::State::Failed;
    load.error = Failure(session, answer) + (answer.outcome == pg::Outcome::Cut ? "" : " Nothing was loaded.");
    if (session.Connected()) session.RunFixed("ROLLBACK");
    return load;
  };
  if (pg::Answer begun = session.RunFixed("BEGIN"); !begun.Answered()) return fail(begun);
  estimate::EstimateRecord record{};
  while (next(record)) {
    pg::Answer filed = session.Run(statements::kInsert, EstimateValues(record, NewVersion()));
    if (!filed.Answered()) return fail(filed);
    // No row means the name is taken, either in the book before or by an earlier record of this
    // same load, whose insert is already visible inside the transaction.
    if (filed.Rows() == 0) load.taken.push_back(record.ProjectName.str());
    else ++load.loaded;
  }
  bool cardTaken = false;
  if (card) {
    pg::Answer there = session.Run(statements::kCard, {});
    if (!there.Answered()) return fail(there);
    if (there.Rows() == 1) {
      // A card with the same bytes is no conflict and keeps its version.
      cardTaken = there.Bytes(0, 0) != *card;
    } else {
      std::vector<pg::Value> values = {pg::BytesValue(*card), pg::Int8Value(NewVersion()), CardDateValue(*card)};
      pg::Answer made = session.Run(statements::kCardMake, values);
      if (!made.Answered()) return fail(made);
    }
  }
  // With 10 estimates of which 2 are taken, 8 inserts are undone here and loaded goes from 8 back
  // to 0. When names and card are both taken, the names decide the state.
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
    // A connection cut during COMMIT may have lost only the reply, so the message must not claim
    // that nothing was loaded. A refusal does mean that.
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
  if (std::string problem = BookSchemaProblem(session); !problem.empty()) {
    read.error = Unusable(session, problem);
    return read;
  }
  auto fail = [&](const pg::Answer& answer) {
    read.done = false;
    read.error = Failure(session, answer);
    if (session.Connected()) session.RunFixed("ROLLBACK");
    return read;
  };
  // One snapshot for the rate card and every estimate; a binary cursor
  // brings the records as their bytes, a few hundred at a time.
  pg::Answer begun = session.RunFixed(
      "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;"
      " DECLARE cinquote_dump BINARY CURSOR FOR SELECT record FROM cinquote.estimate ORDER BY name");
  if (!begun.Answered()) return fail(begun);
  pg::Answer card = session.Run(statements::kCard, {});
  if (!card.Answered()) return fail(card);
  if (card.Rows() == 1) read.card = std::string(card.Bytes(0, 0));
  for (;;) {
    pg::Answer rows = session.RunFixed(kFetch);
    if (!rows.Answered()) return fail(rows);
    if (rows.Rows() == 0) break;
    for (int r = 0; r < rows.Rows(); ++r) {
      std::string_view bytes = rows.Bytes(r, 0);
      estimate::EstimateRecord record{};
      if (bytes.size() != sizeof record) {
        session.RunFixed("ROLLBACK");
        read.error = "The book holds an estimate that is not 4092 bytes long.";
        return read;
      }
      std::memcpy(&record, bytes.data(), sizeof record);
      ++read.estimates;
      if (!each(record)) {
        session.RunFixed("ROLLBACK");
        read.done = true;
        return read;
      }
    }
  }
  session.RunFixed("COMMIT");
  read.done = true;
  return read;
}

}  // namespace filing
