// Inside the server book: one session with the estimate book's PostgreSQL server,
// through libpq, the client library of the server's own makers.
//
// Every statement that carries a value is run with its values as
// parameters, unnamed (the extended protocol's unnamed statement, prepared
// and run in one round trip): nothing from outside is ever spliced into SQL
// text, and nothing is left on the server's connection between statements,
// so that a pooler in transaction mode may hand each one to another of its
// server connections. Values travel in binary (bytea, int8) or as text
// (text, numeric, date); every column comes back binary.
//
// The connection string is whatever libpq takes (a URI or key=value pairs,
// one host or a list of them), and libpq's own environment (PGHOST, PGUSER,
// PGSSLMODE ...), service file and password file work as they do for psql.
// The session only adds defaults the string may override (a 10 s connect
// timeout for each host, TCP keepalives, the application name "cinquote",
// and for a list of hosts target_session_attrs=read-write, so that changes
// go to the primary) and asks for UTF-8. TLS is libpq's, untouched.
//
// A session connects only when told to (Connect): a connection lost in the
// middle of work is never made again behind the caller's back, so a
// transaction never goes on outside the connection it began on.
//
// No wait is without an end. Connecting gives up after its timeout, or at
// once when the program is told to end (os/end_request.h). A statement whose
// answer has not come within `answerTimeout` is cancelled on the server
// (PQcancel), its answer waited for a moment more, and else its connection
// dropped; the server itself stops any statement of the session a second
// after that wait (statement_timeout), so nothing keeps running for a
// program that gave up. Once a call has waited about 2 s, the progress line
// (book/progress.h) says the program waits for the book's server.
//
// The server's warnings (notices of WARNING and above) that come while a
// statement runs are kept with its answer. A password never appears in a
// message: libpq does not put it there, and the session strikes out the one
// it was given or took from the password file wherever it would.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/progress.h"

namespace book::pg {

// A statement of the book. `params` names each parameter's type by a
// letter: b bytea and i int8 (sent binary), t text, n numeric, d date (sent
// as text).
struct Statement {
  const char* name;  // what the code calls it, unique among the book's statements (never sent)
  const char* sql;
  const char* params;
};

// A parameter's bytes as the statement's type letter says they travel.
struct Value {
  std::string bytes;
  bool null = false;
};

Value BytesValue(std::string_view bytes);
Value Int8Value(int64_t number);
Value TextValue(std::string_view text);
Value NullValue();

enum class Outcome : uint8_t {
  Answered,  // the server carried it out; the rows are there
  Refused,   // the server answered with an error (sqlstate, message): nothing was changed
  NotSent,   // no connection, or it failed before the statement was whole on its way: nothing was changed
  Cut,       // the connection was lost, or no answer came in time, after it was sent: it may have been carried out
};

class Answer {
 public:
  Outcome outcome = Outcome::NotSent;
  std::string sqlstate;  // Refused: the server's five-character code
  std::string message;   // not Answered: one line of UTF-8 saying why
  // Cut: no answer came in time (the connection is dropped; the statement
  // was cancelled, or the server stops it itself), rather than a connection
  // found lost.
  bool timedOut = false;
  // The server's warnings while it ran, each one line of UTF-8.
  std::vector<std::string> warnings;

  bool Answered() const { return outcome == Outcome::Answered; }
  int Rows() const;
  bool Null(int row, int column) const;
  // Column values as they came (binary): bytea and text as their bytes.
  std::string_view Bytes(int row, int column) const;
  int64_t Int8(int row, int column) const;
  bool Bool(int row, int column) const;
  // The command's tag ("COMMIT", "INSERT 0 1"), "" when none.
  std::string Command() const;

  void Keep(PGresult* result);

 private:
  struct Clear {
    void operator()(PGresult* result) const { PQclear(result); }
  };
  std::unique_ptr<PGresult, Clear> result_;
};

class Session {
 public:
  explicit Session(std::string conninfo);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Connected() const;
  // A connection idle since its last statement that the server has closed
  // meanwhile (restarted, ended by an administrator, or idle too long) is
  // dropped: libpq learns of it only by reading, and a change sent on it
  // could not be told from one that was cut on its way.
  void NoticeClosed();
  // Connects when not connected: "" then, else why not (one line; for a
  // list of hosts, each host tried and its reason).
  std::string Connect();
  // The last Connect failed on the server's answer (a password, a role, a
  // database refused), not on reaching it.
  bool LoginRefused() const { return loginRefused_; }
  // The connection string names more than one host (a primary and its
  // standbys).
  bool HostList() const { return hostList_; }
  // Closes the connection; only Connect makes another.
  void Drop();

  // Runs the statement with the values, one for each of its parameters, on
  // the connection there is: NotSent when there is none.
  Answer Run(const Statement& statement, const std::vector<Value>& values);
  // A statement without values (BEGIN, the book's tables), sent as it is;
  // several may be given in one text.
  Answer RunFixed(const char* sql);
  // Commits the transaction open on this connection: Answered only when the
  // server says it committed, never for a connection that had none open
  // ("there is no transaction in progress") or one that had failed (which
  // the server answers with ROLLBACK).
  Answer Commit();
  // Rolls back whatever transaction is open, when there is a connection.
  void Rollback();

  // Where the book is, for messages: "office on db1:5432" (the database and
  // the host or socket folder and port libpq used or last tried).
  const std::string& Where() const { return where_; }
  // The role the session logs in as.
  const std::string& User() const { return user_; }

  // Waits `milliseconds`, or less when the program is told to end; the
  // progress line shows as for any wait of the call. False when the end was
  // asked for.
  bool Pause(int milliseconds);

  std::chrono::milliseconds answerTimeout{20000};
  // The server's statement_timeout for the session's statements, in
  // milliseconds: a second over answerTimeout.
  std::string StatementTimeout() const;
  // The server ends the session once it has been idle this long (0: never),
  // so that an operator who left the screens at a menu holds none of the
  // server's (or a pooler's) connections.
  std::chrono::milliseconds idleLimit{0};

  // One call of the book's, for the progress line: from its start, a wait
  // of about 2 s in all shows the line, and it goes when the call ends.
  class Call {
   public:
    explicit Call(Session& session);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Session& session_;
    bool outer_;
  };

 private:
  using Clock = std::chrono::steady_clock;

  Answer Send(const char* sql, const char* params, const std::vector<Value>& values, bool simple);
  Answer Collect();
  bool Flush(Clock::time_point deadline);
  bool WaitFor(short events, Clock::time_point deadline, bool& ended);
  bool CancelOnServer();
  void Waited();
  Answer Failed(Outcome outcome, std::string_view why);
  // Why there is no connection: how the last one was lost.
  std::string Lost() const;
  void AddSecret(const char* secret);
  std::string Clean(const char* libpqMessage) const;
  static void KeepNotice(void* session, const PGresult* notice);

  std::string conninfo_;
  PGconn* conn_ = nullptr;
  bool hostList_ = false;
  bool readWriteDefault_ = false;  // target_session_attrs=read-write goes with the defaults
  bool loginRefused_ = false;
  std::string lost_;  // how the last connection was lost
  std::string where_;
  std::string user_;
  std::vector<std::string> secrets_;  // passwords to strike out of messages
  // While a statement runs: the warnings that come.
  bool collecting_ = false;
  std::vector<std::string> warnings_;
  // The call under way, for the progress line.
  bool inCall_ = false;
  Clock::time_point callStart_{};
  std::optional<ProgressLine> waitLine_;
};

// "" when libpq takes the text as a connection string; else why not, in
// words that never repeat any of it (a password may be in it).
std::string CheckConnectionString(const std::string& conninfo);

// The first line of a libpq or server message, made fit to show: its
// "FATAL:" or "ERROR:" prefix and the "connection to server ... failed:"
// before the reason dropped, control characters gone, at most 160 bytes,
// each of `secrets` struck out. A failed connection to a list of hosts
// gives each host and its reason ("db1:5432: Connection refused;
// db2:5432: session is read-only").
std::string CleanMessage(std::string_view message, const std::vector<std::string>& secrets);

}  // namespace book::pg
