#include "book/postgres/session_internal.h"

#include <endian.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/cp437.h"

namespace book::pg {
namespace {

using Clock = std::chrono::steady_clock;

// Each type letter of a statement: its type on the server, and whether its
// values travel binary.
struct ParamType {
  Oid oid;
  bool binary;
};

ParamType TypeOf(char letter) {
  switch (letter) {
    case 'b': return {17, true};     // bytea
    case 'i': return {20, true};     // int8
    case 'n': return {1700, false};  // numeric
    case 'd': return {1082, false};  // date
    default: return {25, false};     // text
  }
}

void IgnoreNotice(void*, const char*) {}

struct FreeOptions {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// The password a connection string carries, if any.
std::string PasswordIn(const std::string& conninfo) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, FreeOptions> options(PQconninfoParse(conninfo.c_str(), &error));
  PQfreemem(error);
  if (!options) return "";
  for (PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) return o->val;
  return "";
}

// "quotes on db1:5432", for messages: the names come from the connection
// string the user gave (a host may be a socket's folder, any bytes), so
// each is escaped as every outside text in a message is.
std::string DescribeWhere(PGconn* conn) {
  const char* db = PQdb(conn);
  const char* host = PQhost(conn);
  const char* port = PQport(conn);
  std::string where = db != nullptr && *db != '\0' ? console::MessageText(db, 100) : "(no database)";
  if (host != nullptr && *host != '\0') {
    where += " on ";
    where += console::MessageText(host, 100);
    if (port != nullptr && *port != '\0') {
      where += ':';
      where += console::MessageText(port, 20);
    }
  }
  return where;
}

}  // namespace

Value BytesValue(std::string_view bytes) { return Value{std::string(bytes), false}; }

Value Int8Value(int64_t number) {
  uint64_t big = htobe64(static_cast<uint64_t>(number));
  return Value{std::string(reinterpret_cast<const char*>(&big), sizeof big), false};
}

Value TextValue(std::string_view text) { return Value{std::string(text), false}; }

Value NullValue() { return Value{"", true}; }

int Answer::Rows() const { return result_ ? PQntuples(result_.get()) : 0; }

bool Answer::Null(int row, int column) const { return !result_ || PQgetisnull(result_.get(), row, column) != 0; }

std::string_view Answer::Bytes(int row, int column) const {
  if (Null(row, column)) return {};
  return std::string_view(PQgetvalue(result_.get(), row, column),
                          static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

int64_t Answer::Int8(int row, int column) const {
  std::string_view bytes = Bytes(row, column);
  if (bytes.size() != sizeof(uint64_t)) return 0;
  uint64_t big = 0;
  std::memcpy(&big, bytes.data(), sizeof big);
  return static_cast<int64_t>(be64toh(big));
}

bool Answer::Bool(int row, int column) const {
  std::string_view bytes = Bytes(row, column);
  return bytes.size() == 1 && bytes[0] != 0;
}

void Answer::Keep(PGresult* result) { result_.reset(result); }

std::string CleanMessage(std::string_view message, const std::vector<std::string>& secrets) {
  std::string text(message);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  // The first line that says something.
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "no reason given";
  size_t end = text.find('\n', start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // "connection to server at "db1" (10.0.0.5), port 5432 failed: <reason>"
  if (size_t failed = line.rfind("failed: "); failed != std::string::npos && line.rfind("connection to server", 0) == 0)
    line.erase(0, failed + 8);
  for (const char* prefix : {"FATAL:", "ERROR:"}) {
    if (line.rfind(prefix, 0) == 0) {
      line.erase(0, std::strlen(prefix));
      break;
    }
  }
  line.erase(0, line.find_first_not_of(' '));
  std::string clean;
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = ' ';
    if (c == ' ' && (clean.empty() || clean.back() == ' ')) continue;
    clean += c;
  }
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  while (!clean.empty() && clean.back() == '.') clean.pop_back();
  if (clean.size() > 160) {
    size_t cut = 160;
    // Never through a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean.resize(cut);
  }
  return clean.empty() ? "no reason given" : clean;
}

std::string CheckConnectionString(const std::string& conninfo) {
  // Without an "=" and not a URI it is a database's name, as psql takes it.
  const bool uri = conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0;
  if (!uri && conninfo.find('=') == std::string::npos) return "";
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  PQfreemem(error);
  if (options == nullptr) return "it is not a connection string that libpq takes (a postgresql:// URI or key=value pairs)";
  PQconninfoFree(options);
  return "";
}

Session::Session(std::string conninfo) : conninfo_(std::move(conninfo)) {
  secrets_.push_back(PasswordIn(conninfo_));
}

Session::~Session() { Drop(); }

bool Session::Connected() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

void Session::NoticeClosed() {
  if (conn_ == nullptr) return;
  pollfd socket{PQsocket(conn_), POLLIN, 0};
  if (poll(&socket, 1, 0) <= 0) return;
  PQconsumeInput(conn_);
  if (PQstatus(conn_) == CONNECTION_BAD) Drop();
}

void Session::Drop() {
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
  prepared_.clear();
}

std::string Session::Clean(const char* libpqMessage) const {
  return CleanMessage(libpqMessage == nullptr ? "" : libpqMessage, secrets_);
}

std::string Session::Connect() {
  if (Connected()) return "";
  Drop();
  // The caller's string comes after the defaults, which it may override,
  // and before the encoding, which it may not: texts are UTF-8 both ways.
  // TCP gives up on data unacknowledged for 20 s (a cable pulled) and
  // probes an idle connection after 30 s, so a dead network ends as an
  // error, not a wait.
  const char* const keywords[] = {"connect_timeout",  "keepalives",       "keepalives_idle",
                                  "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                                  "fallback_application_name", "dbname", "client_encoding", nullptr};
  const char* const values[] = {"10", "1", "30", "10", "3", "20000", "cinquote", conninfo_.c_str(), "UTF8", nullptr};
  conn_ = PQconnectdbParams(keywords, values, 1);
  if (conn_ == nullptr) return "out of memory";
  where_ = DescribeWhere(conn_);
  if (const char* user = PQuser(conn_); user != nullptr) user_ = user;
  // A password from the password file or the environment is struck out too.
  if (const char* password = PQpass(conn_); password != nullptr && *password != '\0') secrets_.push_back(password);
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string why = Clean(PQerrorMessage(conn_));
    Drop();
    return why;
  }
  // Notices ("relation already exists, skipping") would go to standard
  // error, which is the operator's screen.
  PQsetNoticeProcessor(conn_, &IgnoreNotice, nullptr);
  // A row held by a change left open elsewhere (a psql session) makes a
  // change wait 5 s at most, then fail with a message.
  Answer set = RunFixed("SET lock_timeout = '5s'");
  if (!set.Answered()) {
    Drop();
    return set.message;
  }
  return "";
}

Answer Session::Failed(Outcome outcome, std::string_view why) {
  Answer answer;
  answer.outcome = outcome;
  answer.message = std::string(why);
  return answer;
}

// Gathers every result of what was sent, waiting on the socket at most
// answerTimeout in all. The last result is kept, or the first error.
Answer Session::Collect() {
  const Clock::time_point deadline = Clock::now() + answerTimeout;
  PGresult* kept = nullptr;
  bool error = false;
  for (;;) {
    while (PQisBusy(conn_) != 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        if (kept != nullptr) PQclear(kept);
        Drop();
        return Failed(Outcome::Cut, "the server gave no answer within " +
                                        std::to_string(answerTimeout.count() / 1000) + " s");
      }
      pollfd socket{PQsocket(conn_), POLLIN, 0};
      int ready = poll(&socket, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || PQconsumeInput(conn_) == 0) break;
    }
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) break;
    const ExecStatusType status = PQresultStatus(result);
    const bool failed = status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR;
    // The first error is what is told; what follows it is dropped.
    if (error) {
      PQclear(result);
      continue;
    }
    if (kept != nullptr) PQclear(kept);
    kept = result;
    error = failed;
    if (PQstatus(conn_) == CONNECTION_BAD) break;
  }
  Answer answer;
  answer.Keep(kept);
  if (PQstatus(conn_) == CONNECTION_BAD) {
    std::string why = Clean(kept != nullptr && error ? PQresultErrorMessage(kept) : PQerrorMessage(conn_));
    answer.Keep(nullptr);
    Drop();
    answer.outcome = Outcome::Cut;
    answer.message = why;
    return answer;
  }
  if (kept == nullptr) return Failed(Outcome::Cut, "the server gave no answer");
  if (error) {
    const char* state = PQresultErrorField(kept, PG_DIAG_SQLSTATE);
    answer.sqlstate = state != nullptr ? state : "";
    answer.message = Clean(PQresultErrorMessage(kept));
    answer.outcome = Outcome::Refused;
    return answer;
  }
  answer.outcome = Outcome::Answered;
  return answer;
}

Answer Session::RunFixed(const char* sql) {
  NoticeClosed();
  if (!Connected()) {
    if (std::string why = Connect(); !why.empty()) return Failed(Outcome::NotSent, why);
  }
  if (PQsendQuery(conn_, sql) == 0) {
    std::string why = Clean(PQerrorMessage(conn_));
    if (PQstatus(conn_) == CONNECTION_BAD) Drop();
    return Failed(Outcome::NotSent, why);
  }
  return Collect();
}

Answer Session::Run(const Statement& statement, const std::vector<Value>& values) {
  NoticeClosed();
  if (!Connected()) {
    if (std::string why = Connect(); !why.empty()) return Failed(Outcome::NotSent, why);
  }
  const size_t count = std::strlen(statement.params);
  if (values.size() != count) return Failed(Outcome::NotSent, "a statement was given the wrong number of values");
  bool prepared = false;
  for (const Statement* known : prepared_) prepared |= known == &statement;
  if (!prepared) {
    std::vector<Oid> types;
    for (size_t i = 0; i < count; ++i) types.push_back(TypeOf(statement.params[i]).oid);
    if (PQsendPrepare(conn_, statement.name, statement.sql, static_cast<int>(count), types.data()) == 0) {
      std::string why = Clean(PQerrorMessage(conn_));
      if (PQstatus(conn_) == CONNECTION_BAD) Drop();
      return Failed(Outcome::NotSent, why);
    }
    Answer made = Collect();
    // A statement being prepared changes nothing, whatever became of it.
    if (made.outcome == Outcome::Cut) made.outcome = Outcome::NotSent;
    if (!made.Answered()) return made;
    prepared_.push_back(&statement);
  }
  std::vector<const char*> data;
  std::vector<int> lengths, formats;
  for (size_t i = 0; i < count; ++i) {
    data.push_back(values[i].null ? nullptr : values[i].bytes.data());
    lengths.push_back(static_cast<int>(values[i].bytes.size()));
    formats.push_back(TypeOf(statement.params[i]).binary ? 1 : 0);
  }
  // Text values go as C strings: each keeps the terminating zero of its std::string.
  if (PQsendQueryPrepared(conn_, statement.name, static_cast<int>(count), data.data(), lengths.data(), formats.data(),
                          1) == 0) {
    std::string why = Clean(PQerrorMessage(conn_));
    if (PQstatus(conn_) == CONNECTION_BAD) Drop();
    return Failed(Outcome::NotSent, why);
  }
  return Collect();
}

}  // namespace book::pg
