#include "book/postgres/transaction_internal.h"

#include <charconv>
#include <string>

namespace book::pg {
namespace {

using namespace std::chrono_literals;

// The server's history: when it started, and when it last recovered from a
// crash (which sets the shared statistics' reset time anew), in seconds.
#define HISTORY                                                                                   \
  "extract(epoch FROM pg_postmaster_start_time())::text || ' ' ||"                                \
  " coalesce(extract(epoch FROM pg_stat_get_bgwriter_stat_reset_time())::text, '')"

constexpr auto kAskAgainAfter = 200ms;

}  // namespace

// Asked of another history, txid_status could answer for someone else's
// transaction, or refuse an id it has not given yet: it is asked only of
// the history the transaction began in.
#define FATE "CASE WHEN " HISTORY " = $2 THEN coalesce(txid_status($1), 'unknown') ELSE 'unknown' END, " HISTORY

const char* const kFateColumns = FATE;

const Statement kFate{"cq_fate", "SELECT " FATE, "it"};

std::vector<Value> FateValues(const TransactionId& id) { return {Int8Value(id.xid), TextValue(id.history)}; }

Answer Begin(Session& session, TransactionId& id) {
  id = {};
  const std::string sql = "BEGIN; SET LOCAL lock_timeout = '5s'; SET LOCAL statement_timeout = " +
                          session.StatementTimeout() + "; SELECT txid_current()::text, " HISTORY;
  Answer begun = session.RunFixed(sql.c_str());
  if (!begun.Answered()) return begun;
  const std::string_view text = begun.Bytes(0, 0);
  int64_t xid = 0;
  if (begun.Rows() != 1 || std::from_chars(text.data(), text.data() + text.size(), xid).ec != std::errc() || xid <= 0) {
    begun.outcome = Outcome::Refused;
    begun.message = "the server gave the transaction no id";
    return begun;
  }
  id.xid = xid;
  id.history = std::string(begun.Bytes(0, 1));
  return begun;
}

Fate FateOf(std::string_view status, std::string_view history, const TransactionId& id) {
  if (!id.Known() || history != id.history) return Fate::Unknown;
  if (status == "committed") return Fate::Committed;
  if (status == "aborted") return Fate::NotCommitted;
  if (status == "in progress") return Fate::Running;
  return Fate::Unknown;
}

Fate Settle(Session& session, const TransactionId& id, const std::function<std::string()>& connect,
            const Statement& look, const std::vector<Value>& values, Answer& answer, std::string& why) {
  Session::Call call(session);
  const auto until = std::chrono::steady_clock::now() + session.answerTimeout;
  for (bool again = false;; again = true) {
    if (again && !session.Pause(static_cast<int>(kAskAgainAfter.count()))) {
      why = "the program was told to end";
      return Fate::Unknown;
    }
    why = connect();
    if (!why.empty()) return Fate::Unknown;
    answer = session.Run(look, values);
    if (!answer.Answered()) {
      why = answer.message;
      // A connection lost as it was asked is made again once more.
      if (answer.outcome != Outcome::Refused && !again) continue;
      return Fate::Unknown;
    }
    const Fate fate = FateOf(answer.Bytes(0, 0), answer.Bytes(0, 1), id);
    if (fate != Fate::Running) return fate;
    why = "the book's server has not finished it yet";
    if (std::chrono::steady_clock::now() >= until) return Fate::Running;
  }
}

#undef FATE
#undef HISTORY

}  // namespace book::pg
