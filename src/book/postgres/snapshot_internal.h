// Inside the server book: the whole server book as one moment saw it, for a dump,
// a backup, the commands' walk and the check.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "book/postgres/session_internal.h"

namespace book {

// Reads the rate card and then every estimate in name order in one
// snapshot (a read-only REPEATABLE READ transaction), the estimates through
// a binary cursor a few hundred rows a fetch. `columns` is the cursor's
// select list over cinquote.estimate (fixed text, never a value); each row
// of each fetch goes to `each`, which may stop the walk by giving false.
// Gives the answer that ended it: Answered when every row was given or the
// walk was stopped, else the failure (the transaction then ended).
pg::Answer ReadBookSnapshot(pg::Session& session, const char* columns, std::optional<std::string>& card,
                            const std::function<bool(const pg::Answer& rows, int row)>& each);

}  // namespace book
