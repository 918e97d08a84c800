// Inside the server book: one session with the estimate book's PostgreSQL server,
// through libpq, the client library of the server's own makers.
//
// Every statement that carries a value is prepared once per connection and
// run with its values as parameters: nothing from outside is ever spliced
// into SQL text. Values travel in binary (bytea, int8) or as text (text,
// numeric, date); every column comes back binary.
//
// The connection string is whatever libpq takes (a URI or key=value pairs),
// and libpq's own environment (PGHOST, PGUSER, PGSSLMODE ...), service file
// and password file work as they do for psql. The session only adds defaults
// the string may override (a 10 s connect timeout, TCP keepalives, the
// application name "cinquote") and asks for UTF-8. TLS is libpq's, untouched.
//
// No wait is without an end: a statement whose answer has not come within
// `answerTimeout` is given up and its connection dropped, so that a network
// cut ends as a message rather than a hung screen. A password never appears
// in a message: libpq does not put it there, and the session strikes out the
// one it was given or took from the password file wherever it would.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace book::pg {

// A statement of the book. `params` names each parameter's type by a
// letter: b bytea and i int8 (sent binary), t text, n numeric, d date (sent
// as text).
struct Statement {
  const char* name;  // its name on the connection, unique among the book's statements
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

  bool Answered() const { return outcome == Outcome::Answered; }
  int Rows() const;
  bool Null(int row, int column) const;
  // Column values as they came (binary): bytea and text as their bytes.
  std::string_view Bytes(int row, int column) const;
  int64_t Int8(int row, int column) const;
  bool Bool(int row, int column) const;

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
  // meanwhile (restarted, or ended by an administrator) is dropped: libpq
  // learns of it only by reading, and a change sent on it could not be told
  // from one that was cut on its way.
  void NoticeClosed();
  // Connects when not connected: "" then, else why not (one line).
  std::string Connect();
  // Closes the connection; the next statement connects again.
  void Drop();

  // Prepares the statement on this connection when it is not yet, and runs
  // it with the values, one for each of its parameters.
  Answer Run(const Statement& statement, const std::vector<Value>& values);
  // A statement without values (BEGIN, COMMIT, the book's tables), sent as
  // it is; several may be given in one text.
  Answer RunFixed(const char* sql);

  // Where the book is, for messages: "office on db1:5432" (the database and
  // the host or socket folder and port libpq used or last tried).
  const std::string& Where() const { return where_; }
  // The role the session logs in as.
  const std::string& User() const { return user_; }

  std::chrono::milliseconds answerTimeout{20000};

 private:
  Answer Collect();
  Answer Failed(Outcome outcome, std::string_view why);
  std::string Clean(const char* libpqMessage) const;

  std::string conninfo_;
  PGconn* conn_ = nullptr;
  std::vector<const Statement*> prepared_;
  std::string where_;
  std::string user_;
  std::vector<std::string> secrets_;  // passwords to strike out of messages
};

// "" when libpq takes the text as a connection string; else why not, in
// words that never repeat any of it (a password may be in it).
std::string CheckConnectionString(const std::string& conninfo);

// The first line of a libpq or server message, made fit to show: its
// "FATAL:" or "ERROR:" prefix and the "connection to server ... failed:"
// before the reason dropped, control characters gone, at most 160 bytes,
// each of `secrets` struck out.
std::string CleanMessage(std::string_view message, const std::vector<std::string>& secrets);

}  // namespace book::pg
