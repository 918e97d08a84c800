#include "book/postgres/snapshot_internal.h"

#include <string>
#include <utility>
#include <vector>

#include "book/postgres/statements_internal.h"

namespace book {

pg::Answer ReadBookSnapshot(pg::Session& session, const char* columns, std::optional<std::string>& card,
                            const std::function<bool(const pg::Answer& rows, int row)>& each) {
  // Every warning of the read goes with the answer that ends it.
  std::vector<std::string> warnings;
  auto end = [&session, &warnings](pg::Answer answer, const char* how) {
    if (session.Connected()) {
      pg::Answer ended = session.RunFixed(how);
      warnings.insert(warnings.end(), ended.warnings.begin(), ended.warnings.end());
    }
    answer.warnings = warnings;
    return answer;
  };
  auto kept = [&warnings](const pg::Answer& answer) {
    warnings.insert(warnings.end(), answer.warnings.begin(), answer.warnings.end());
  };
  card.reset();
  // The session's statement timeout for this transaction alone, which a
  // pooler in transaction mode keeps with it.
  const std::string begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL statement_timeout = " +
                            session.StatementTimeout() +
                            "; DECLARE cinquote_snapshot BINARY NO SCROLL CURSOR FOR SELECT " + columns +
                            " FROM cinquote.estimate ORDER BY name";
  pg::Answer begun = session.RunFixed(begin.c_str());
  kept(begun);
  if (!begun.Answered()) return end(std::move(begun), "ROLLBACK");
  pg::Answer read = session.Run(statements::kCard, {});
  kept(read);
  if (!read.Answered()) return end(std::move(read), "ROLLBACK");
  if (read.Rows() == 1) card = std::string(read.Bytes(0, 0));
  // A caller's `each` that throws leaves no transaction open on the session.
  struct Unwound {
    pg::Session& session;
    bool open = true;
    ~Unwound() {
      if (open && session.Connected()) session.RunFixed("ROLLBACK");
    }
  } unwound{session};
  for (;;) {
    pg::Answer rows = session.RunFixed("FETCH 500 FROM cinquote_snapshot");
    kept(rows);
    unwound.open = rows.Answered() && rows.Rows() > 0;
    if (!rows.Answered()) return end(std::move(rows), "ROLLBACK");
    if (rows.Rows() == 0) return end(std::move(rows), "COMMIT");
    for (int r = 0; r < rows.Rows(); ++r) {
      if (each(rows, r)) continue;
      unwound.open = false;
      return end(std::move(rows), "ROLLBACK");
    }
  }
}

}  // namespace book
