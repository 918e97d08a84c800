// Inside the server book: a session's connection made, without a wait that
// outlasts its timeout or the program's end, the session's own settings
// given to the server, and what a failed connection says.
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "book/postgres/session_internal.h"
#include "console/cp437.h"
#include "os/end_request.h"

namespace book::pg {
namespace {

using namespace std::chrono_literals;

struct FreeOptions {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, FreeOptions>;

// A connection string's options as libpq reads them; none when it is a
// database's name alone.
Options Parsed(const std::string& conninfo) {
  char* error = nullptr;
  Options options(PQconninfoParse(conninfo.c_str(), &error));
  PQfreemem(error);
  return options;
}

const char* OptionIn(const Options& options, const char* keyword) {
  if (!options) return nullptr;
  for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o)
    if (std::strcmp(o->keyword, keyword) == 0) return o->val;
  return nullptr;
}

// The option from the string, else from libpq's environment variable.
std::string Setting(const Options& options, const char* keyword, const char* variable) {
  if (const char* value = OptionIn(options, keyword); value != nullptr && *value != '\0') return value;
  if (const char* value = std::getenv(variable); value != nullptr) return value;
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

// A connect_timeout as libpq reads it: whole seconds; 0, or none, is 10 here
// (a wait without a bound is none of the book's).
int ConnectSeconds(PGconn* conn) {
  int seconds = 0;
  if (PQconninfoOption* options = PQconninfo(conn); options != nullptr) {
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
      if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val != nullptr) seconds = std::atoi(o->val);
    PQconninfoFree(options);
  }
  return seconds > 0 ? seconds : 10;
}

// The hosts of a connection string ("db1,db2" is two).
int HostsIn(const std::string& hosts) {
  if (hosts.empty()) return 1;
  int count = 1;
  for (char c : hosts) count += c == ',' ? 1 : 0;
  return count;
}

// One line of a libpq message, made fit to show.
std::string CleanLine(std::string line) {
  // "connection to server at "db1" (10.0.0.5), port 5432 failed: <reason>"
  if (size_t failed = line.rfind("failed: "); failed != std::string::npos && line.rfind("connection to server", 0) == 0)
    line.erase(0, failed + 8);
  line.erase(0, line.find_first_not_of(' '));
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
  return clean;
}

// "db1:5432" of "connection to server at "db1" (10.0.0.5), port 5432 failed: ...",
// the socket's path of "connection to server on socket "/run/x/.s.PGSQL.5432" failed: ...".
std::string HostOfLine(const std::string& line) {
  const size_t quote = line.find('"');
  const size_t end = quote == std::string::npos ? std::string::npos : line.find('"', quote + 1);
  if (end == std::string::npos) return "";
  std::string host = line.substr(quote + 1, end - quote - 1);
  if (size_t port = line.find(", port "); port != std::string::npos && port > end) {
    const size_t digits = port + 7;
    const size_t after = line.find(' ', digits);
    host.push_back(':');
    host.append(line, digits, (after == std::string::npos ? line.size() : after) - digits);
  }
  return CleanLine(host.substr(0, 80));
}

// Whether a failure line is the server's own answer ("FATAL:  password
// authentication failed ..."), not a failure to reach it.
bool ServerAnswered(const std::string& line) {
  const size_t failed = line.rfind("failed: ");
  return failed != std::string::npos && line.compare(failed + 8, 6, "FATAL:") == 0;
}

}  // namespace

std::string CleanMessage(std::string_view message, const std::vector<std::string>& secrets) {
  std::string text(message);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  // libpq says one "connection to server ... failed: why" line for each
  // host it tried: each of them is told.
  std::vector<std::string> hosts;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind("connection to server ", 0) == 0 && line.find(" failed: ") != std::string::npos)
      hosts.push_back(HostOfLine(line) + ": " + CleanLine(line));
    start = end + 1;
  }
  if (hosts.size() > 1) {
    std::string all;
    for (const std::string& host : hosts) all += (all.empty() ? "" : "; ") + host;
    return all;
  }
  // Else the first line that says something.
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "no reason given";
  size_t end = text.find('\n', start);
  std::string clean = CleanLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
  return clean.empty() ? "no reason given" : clean;
}

std::string CheckConnectionString(const std::string& conninfo) {
  // Without an "=" and not a URI it is a database's name, as psql takes it.
  const bool uri = conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0;
  if (!uri && conninfo.find('=') == std::string::npos) return "";
  if (!Parsed(conninfo))
    return "it is not a connection string that libpq takes (a postgresql:// URI or key=value pairs)";
  return "";
}

std::string Session::Connect() {
  if (Connected()) return "";
  Drop();
  loginRefused_ = false;
  const Options options = Parsed(conninfo_);
  if (const char* password = OptionIn(options, "password"); password != nullptr) AddSecret(password);
  std::string hosts = Setting(options, "host", "PGHOST");
  if (hosts.empty()) hosts = Setting(options, "hostaddr", "PGHOSTADDR");
  const int hostCount = HostsIn(hosts);
  hostList_ = hostCount > 1;
  // Changes go to the primary of a list of hosts, unless the string says
  // where (a viewer's prefer-standby).
  readWriteDefault_ = hostList_ && Setting(options, "target_session_attrs", "PGTARGETSESSIONATTRS").empty();

  // The caller's string comes after the defaults, which it may override,
  // and before the encoding, which it may not: texts are UTF-8 both ways.
  // TCP gives up on data (or a connection) unacknowledged for 10 s, a cable
  // pulled or a host gone, and probes an idle connection after 30 s, so a
  // dead network ends as an error, not a wait.
  std::vector<const char*> keywords = {"connect_timeout",     "keepalives",       "keepalives_idle",
                                       "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                                       "fallback_application_name"};
  std::vector<const char*> values = {"10", "1", "30", "10", "3", "10000", "cinquote"};
  if (readWriteDefault_) {
    keywords.push_back("target_session_attrs");
    values.push_back("read-write");
  }
  for (auto [keyword, value] : {std::pair{"dbname", conninfo_.c_str()}, std::pair{"client_encoding", "UTF8"}}) {
    keywords.push_back(keyword);
    values.push_back(value);
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  const bool outer = !inCall_;
  if (outer) callStart_ = Clock::now();
  auto fail = [&](std::string why) {
    if (outer) waitLine_.reset();
    Drop();
    return why;
  };
  conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
  if (conn_ == nullptr) return fail("out of memory");
  // Each host of the list its connect timeout, and the first word of the
  // program's end stops the attempt.
  const int seconds = ConnectSeconds(conn_);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds) * hostCount;
  PostgresPollingStatusType polled = PQstatus(conn_) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (polled != PGRES_POLLING_OK && polled != PGRES_POLLING_FAILED) {
    bool ended = false;
    if (!WaitFor(polled == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, ended)) {
      where_ = DescribeWhere(conn_);
      return fail(ended ? "the program was told to end before the server answered"
                        : "the server gave no answer within " + std::to_string(seconds * hostCount) + " s");
    }
    polled = PQconnectPoll(conn_);
  }
  where_ = DescribeWhere(conn_);
  if (const char* user = PQuser(conn_); user != nullptr) user_ = user;
  // A password from the password file or the environment is struck out too.
  if (const char* password = PQpass(conn_); password != nullptr) AddSecret(password);
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string said = PQerrorMessage(conn_);
    // The server answered, and refused: a password (asked for, and wrong or
    // missing), a role or a database it does not know, no room.
    int hostsTried = 0, hostsAnswered = 0;
    for (size_t start = 0; start < said.size();) {
      size_t end = said.find('\n', start);
      if (end == std::string::npos) end = said.size();
      const std::string line = said.substr(start, end - start);
      if (line.rfind("connection to server ", 0) == 0) {
        ++hostsTried;
        hostsAnswered += ServerAnswered(line) ? 1 : 0;
      }
      start = end + 1;
    }
    const bool answered = hostsTried > 0 && hostsAnswered == hostsTried;
    loginRefused_ = answered || PQconnectionNeedsPassword(conn_) != 0 || PQconnectionUsedPassword(conn_) != 0;
    return fail(Clean(said.c_str()));
  }
  PQsetNoticeReceiver(conn_, &Session::KeepNotice, this);
  if (PQsetnonblocking(conn_, 1) != 0) return fail(Clean(PQerrorMessage(conn_)));
  // A row held by a change left open elsewhere (a psql session) makes a
  // change wait 5 s at most, then fail with a message. The server stops a
  // statement a second after the program gave up waiting for it, and ends
  // a session idle too long (from PostgreSQL 14). A change sets its own in
  // its transaction as well (change_run.cpp), which a pooler in transaction
  // mode keeps with it.
  std::string settings = "SET lock_timeout = '5s'; SET statement_timeout = " + StatementTimeout();
  if (idleLimit.count() > 0 && PQserverVersion(conn_) >= 140000)
    settings += "; SET idle_session_timeout = " + std::to_string(idleLimit.count());
  Answer set = RunFixed(settings.c_str());
  if (!set.Answered()) return fail(set.message);
  if (outer) waitLine_.reset();
  lost_.clear();
  return "";
}

void Session::AddSecret(const char* secret) {
  if (*secret == '\0') return;
  for (const std::string& known : secrets_)
    if (known == secret) return;
  secrets_.push_back(secret);
}

std::string Session::StatementTimeout() const { return std::to_string((answerTimeout + 1s).count()); }

}  // namespace book::pg
