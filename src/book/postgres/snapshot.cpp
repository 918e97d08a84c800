#include "book/postgres/snapshot_internal.h"

#include <string>
#include <utility>

#include "book/postgres/statements_internal.h"

namespace book {

pg::Answer ReadBookSnapshot(pg::Session& session, const char* columns, std::optional<std::string>& card,
                            const std::function<bool(const pg::Answer& rows, int row)>& each) {
  auto end = [&session](pg::Answer answer, const char* how) {
    if (session.Connected()) session.RunFixed(how);
    return answer;
  };
  card.reset();
  const std::string begin = std::string(
                                "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY;"
                                " DECLARE cinquote_snapshot BINARY NO SCROLL CURSOR FOR SELECT ") +
                            columns + " FROM cinquote.estimate ORDER BY name";
  pg::Answer begun = session.RunFixed(begin.c_str());
  if (!begun.Answered()) return end(std::move(begun), "ROLLBACK");
  pg::Answer read = session.Run(statements::kCard, {});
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
