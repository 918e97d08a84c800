// Inside the server book: a statement sent, its answer waited for with a
// bound, cancelled on the server when it does not come, and the server's
// warnings kept with it.
#include "book/postgres/session_internal.h"

#include <endian.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "os/end_request.h"

namespace book::pg {
namespace {

using namespace std::chrono_literals;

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

// A call that has waited this long tells the operator so.
constexpr auto kWaitShownAfter = 2s;
// After a cancel, how long the answer is still waited for; and how long
// the cancel request itself may take (a server out of reach takes it
// never).
constexpr auto kAfterCancel = 1s;
constexpr auto kCancelTakes = 1s;
// The most warnings kept of one statement: a server that sends more says
// nothing new.
constexpr size_t kWarningsKept = 8;

}  // namespace

Value BytesValue(std::string_view bytes) { return Value{std::string(bytes), false}; }

Value Int8Value(int64_t number) {
  uint64_t big = htobe64(static_cast<uint64_t>(number));
  return Value{std::string(reinterpret_cast<const char*>(&big), sizeof big), false};
}

Value TextValue(std::string_view text) { return Value{std::string(text), false}; }

Value NullValue() { return Value{"", true}; }

int Answer::Rows() const { return result_ ? PQntuples(result_.get()) : 0; }

bool Answer::Null(int row, int column) const {
  return !result_ || row >= PQntuples(result_.get()) || column >= PQnfields(result_.get()) ||
         PQgetisnull(result_.get(), row, column) != 0;
}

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

std::string Answer::Command() const {
  const char* tag = result_ ? PQcmdStatus(result_.get()) : nullptr;
  return tag != nullptr ? tag : "";
}

void Answer::Keep(PGresult* result) { result_.reset(result); }

Session::Session(std::string conninfo) : conninfo_(std::move(conninfo)) {}

Session::~Session() { Drop(); }

bool Session::Connected() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

void Session::NoticeClosed() {
  if (conn_ == nullptr) return;
  pollfd socket{PQsocket(conn_), POLLIN, 0};
  if (poll(&socket, 1, 0) <= 0) return;
  PQconsumeInput(conn_);
  if (PQstatus(conn_) == CONNECTION_BAD) {
    lost_ = Clean(PQerrorMessage(conn_));
    Drop();
  }
}

std::string Session::Lost() const { return lost_.empty() ? "there is no connection to the server" : lost_; }

void Session::Drop() {
  if (conn_ != nullptr) PQfinish(conn_);
  conn_ = nullptr;
}

std::string Session::Clean(const char* libpqMessage) const {
  return CleanMessage(libpqMessage == nullptr ? "" : libpqMessage, secrets_);
}

Answer Session::Failed(Outcome outcome, std::string_view why) {
  Answer answer;
  answer.outcome = outcome;
  answer.message = std::string(why);
  return answer;
}

Session::Call::Call(Session& session) : session_(session), outer_(!session.inCall_) {
  if (!outer_) return;
  session_.inCall_ = true;
  session_.callStart_ = Clock::now();
}

Session::Call::~Call() {
  if (!outer_) return;
  session_.inCall_ = false;
  session_.waitLine_.reset();
}

void Session::Waited() {
  // Only where the line goes: the progress line is the one program's, and a
  // test's threads of books each waiting leave it alone.
  if (waitLine_ || !ProgressShown() || Clock::now() - callStart_ < kWaitShownAfter) return;
  waitLine_.emplace("Waiting for the book's server");
  waitLine_->ShowNow();
}

bool Session::WaitFor(short events, Clock::time_point deadline, bool& ended) {
  ended = false;
  for (;;) {
    if (os::EndRequested()) {
      ended = true;
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int socket = conn_ != nullptr ? PQsocket(conn_) : -1;
    if (socket < 0) return true;  // libpq says what became of it
    pollfd fds[2] = {{socket, events, 0}, {os::EndRequestFd(), POLLIN, 0}};
    // In slices, so that the progress line comes when the wait is long.
    const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 250)));
    Waited();
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready > 0 && fds[1].revents != 0) {
      ended = true;
      return false;
    }
    if (ready > 0) return true;
  }
}

bool Session::Pause(int milliseconds) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (os::EndRequested()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return true;
    pollfd end{os::EndRequestFd(), POLLIN, 0};
    poll(&end, end.fd >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left, 250)));
    Waited();
  }
}

// The cancel request goes on a connection of its own, which libpq makes
// and waits on without a bound: it is made on a thread of its own, given a
// moment, and left to end by itself when the server is out of reach.
bool Session::CancelOnServer() {
  PGcancel* cancel = PQgetCancel(conn_);
  if (cancel == nullptr) return false;
  struct Request {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    bool sent = false;
  };
  auto request = std::make_shared<Request>();
  try {
    std::thread([cancel, request] {
      char error[256];
      const bool sent = PQcancel(cancel, error, sizeof error) == 1;
      PQfreeCancel(cancel);
      std::lock_guard<std::mutex> lock(request->mutex);
      request->ended = true;
      request->sent = sent;
      request->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    PQfreeCancel(cancel);
    return false;
  }
  std::unique_lock<std::mutex> lock(request->mutex);
  request->done.wait_for(lock, kCancelTakes, [&request] { return request->ended; });
  return request->sent;
}

// Nonblocking, the whole statement is written out within the deadline,
// what the server says meanwhile read (libpq's advice, so that neither side
// waits on the other).
bool Session::Flush(Clock::time_point deadline) {
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed == 0) return true;
    if (flushed < 0) return false;
    bool ended = false;
    if (!WaitFor(POLLOUT | POLLIN, deadline, ended)) return false;
    if (PQconsumeInput(conn_) == 0) return false;
  }
}

void Session::KeepNotice(void* session, const PGresult* notice) {
  auto* self = static_cast<Session*>(session);
  // Only what comes while a statement runs bears on it; a notice of an
  // idle connection (the server ending it) is the next statement's to find.
  if (!self->collecting_ || self->warnings_.size() >= kWarningsKept) return;
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity == nullptr) return;
  for (const char* quiet : {"NOTICE", "INFO", "LOG", "DEBUG"})
    if (std::strncmp(severity, quiet, std::strlen(quiet)) == 0) return;
  const char* primary = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
  const char* detail = PQresultErrorField(notice, PG_DIAG_MESSAGE_DETAIL);
  std::string text = self->Clean(primary);
  if (detail != nullptr && *detail != '\0') text += ": " + self->Clean(detail);
  self->warnings_.push_back(std::move(text));
}

// Gathers every result of what was sent, waiting on the socket at most
// answerTimeout, then (cancelled on the server) a moment more. The last
// result is kept, or the first error.
Answer Session::Collect() {
  const Clock::time_point deadline = Clock::now() + answerTimeout;
  Clock::time_point lastChance = deadline;
  bool cancelled = false;
  PGresult* kept = nullptr;
  bool error = false;
  auto ended = [&](std::string why) {
    if (kept != nullptr) PQclear(kept);
    collecting_ = false;
    Drop();
    Answer cut = Failed(Outcome::Cut, why);
    cut.timedOut = true;
    cut.warnings = std::move(warnings_);
    return cut;
  };
  for (;;) {
    bool broken = false;
    while (PQisBusy(conn_) != 0) {
      bool endAsked = false;
      if (WaitFor(POLLIN, lastChance, endAsked)) {
        if (PQconsumeInput(conn_) == 0) {
          broken = true;
          break;
        }
        continue;
      }
      if (!cancelled) {
        cancelled = true;
        CancelOnServer();
        lastChance = Clock::now() + kAfterCancel;
        if (!endAsked) continue;
      }
      return ended(endAsked ? "the program was told to end before the server answered"
                            : "the server gave no answer within " +
                                  std::to_string(std::max<long long>(1, answerTimeout.count() / 1000)) + " s");
    }
    if (broken || PQstatus(conn_) == CONNECTION_BAD) break;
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
  }
  collecting_ = false;
  Answer answer;
  answer.warnings = std::move(warnings_);
  answer.Keep(kept);
  if (PQstatus(conn_) == CONNECTION_BAD) {
    std::string why = Clean(kept != nullptr && error ? PQresultErrorMessage(kept) : PQerrorMessage(conn_));
    answer.Keep(nullptr);
    lost_ = why;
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

Answer Session::RunFixed(const char* sql) { return Send(sql, "", {}, true); }

Answer Session::Run(const Statement& statement, const std::vector<Value>& values) {
  return Send(statement.sql, statement.params, values, false);
}

Answer Session::Send(const char* sql, const char* params, const std::vector<Value>& values, bool simple) {
  NoticeClosed();
  if (!Connected()) return Failed(Outcome::NotSent, Lost());
  const size_t count = std::strlen(params);
  if (values.size() != count) return Failed(Outcome::NotSent, "a statement was given the wrong number of values");
  const bool outer = !inCall_;
  if (outer) callStart_ = Clock::now();
  std::vector<Oid> types;
  std::vector<const char*> data;
  std::vector<int> lengths, formats;
  for (size_t i = 0; i < count; ++i) {
    types.push_back(TypeOf(params[i]).oid);
    data.push_back(values[i].null ? nullptr : values[i].bytes.data());
    lengths.push_back(static_cast<int>(values[i].bytes.size()));
    formats.push_back(TypeOf(params[i]).binary ? 1 : 0);
  }
  warnings_.clear();
  collecting_ = true;
  // Text values go as C strings: each keeps the terminating zero of its
  // std::string. A statement without values goes by the simple protocol,
  // which takes several in one text.
  const int sent = simple ? PQsendQuery(conn_, sql)
                         : PQsendQueryParams(conn_, sql, static_cast<int>(count), types.data(), data.data(),
                                             lengths.data(), formats.data(), 1);
  Answer answer;
  if (sent == 0) {
    collecting_ = false;
    std::string why = Clean(PQerrorMessage(conn_));
    if (PQstatus(conn_) == CONNECTION_BAD) Drop();
    answer = Failed(Outcome::NotSent, why);
  } else if (!Flush(Clock::now() + answerTimeout)) {
    // Some of it may have gone.
    collecting_ = false;
    std::string why = os::EndRequested() ? "the program was told to end before the statement was sent"
                                         : Clean(PQerrorMessage(conn_));
    Drop();
    answer = Failed(Outcome::Cut, why.empty() || why == "no reason given" ? "the statement could not be sent" : why);
  } else {
    answer = Collect();
  }
  if (outer) waitLine_.reset();
  return answer;
}

Answer Session::Commit() {
  NoticeClosed();
  if (!Connected()) return Failed(Outcome::NotSent, Lost());
  switch (PQtransactionStatus(conn_)) {
    case PQTRANS_INTRANS: break;
    case PQTRANS_INERROR: return Failed(Outcome::Refused, "the transaction had failed on the server");
    default: return Failed(Outcome::Refused, "no transaction was open on the connection");
  }
  Answer committed = RunFixed("COMMIT");
  if (committed.Answered() && committed.Command() != "COMMIT") {
    committed.outcome = Outcome::Refused;
    committed.message = "the server rolled the transaction back";
  }
  return committed;
}

void Session::Rollback() {
  if (Connected() && PQtransactionStatus(conn_) != PQTRANS_IDLE) RunFixed("ROLLBACK");
}

}  // namespace book::pg
