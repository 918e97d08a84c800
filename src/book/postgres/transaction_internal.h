// Inside the server book: a transaction that knows its own id, so that one
// whose end was not heard (the connection lost, or no answer to its COMMIT)
// is settled by asking the server, never by doing it again.
//
// The id is txid_current() (with its epoch), asked inside the transaction
// before anything of it is sent. The server answers for it (txid_status)
// only within one history of its own: a server restarted after a crash, or
// a standby promoted in its place, may give the same id to a transaction of
// someone else. So the transaction notes the history it began in (when the
// server started, and when it last recovered from a crash), and an answer
// from another history says nothing of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "book/postgres/session_internal.h"

namespace book::pg {

struct TransactionId {
  int64_t xid = 0;
  std::string history;  // the server's history it began in
  bool Known() const { return xid != 0; }
};

// BEGIN, the session's lock and statement timeouts for this transaction
// alone (SET LOCAL, which a pooler in transaction mode keeps with it), and
// its id, in one round trip. Answered, with `id` set, or why not (then no
// transaction is open, or a failed one the caller rolls back).
Answer Begin(Session& session, TransactionId& id);

// What the server says of a transaction.
enum class Fate : uint8_t {
  Committed,
  NotCommitted,  // rolled back, or ended with its connection
  Running,       // still in progress: it may yet commit
  Unknown,       // not reached, or another history than the one it began in
};

// A select list that tells a transaction's fate, its id as $1 and the
// history it began in as $2 (FateValues): the status as text ("committed",
// "aborted", "in progress", or "unknown": another history, or too old to be
// known), then the server's history.
extern const char* const kFateColumns;
std::vector<Value> FateValues(const TransactionId& id);

// The fate those two columns tell of `id`.
Fate FateOf(std::string_view status, std::string_view history, const TransactionId& id);

// Settles a transaction whose end was not heard: asks `look` (its first
// two columns kFateColumns, its values starting with FateValues) on the
// connection `connect` makes ("" or why not; the lost one dropped), again
// while the transaction is still running, for at most the session's answer
// timeout. `answer` is the last look's; `why` says what stood in the way
// when the fate is Unknown or Running.
Fate Settle(Session& session, const TransactionId& id, const std::function<std::string()>& connect,
            const Statement& look, const std::vector<Value>& values, Answer& answer, std::string& why);
// The statement that looks at nothing but the fate (FateValues).
extern const Statement kFate;

}  // namespace book::pg
