#include "private_postgres.h"

#include <glob.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "book/postgres/postgres_book.h"
#include "os/spawn.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTemplate = "cq_template";

// The folder of PostgreSQL's server programs: on PATH, else Debian's
// /usr/lib/postgresql/<version>/bin, the newest.
std::string ServerPrograms() {
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string paths = path;
    for (size_t start = 0; start <= paths.size();) {
      size_t end = paths.find(':', start);
      if (end == std::string::npos) end = paths.size();
      std::string folder = paths.substr(start, end - start);
      if (!folder.empty() && access((folder + "/initdb").c_str(), X_OK) == 0 &&
          access((folder + "/pg_ctl").c_str(), X_OK) == 0)
        return folder;
      start = end + 1;
    }
  }
  glob_t found{};
  std::string best;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
    std::vector<std::string> all(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
      return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);
    });
    best = fs::path(all.back()).parent_path().string();
  }
  globfree(&found);
  return best;
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// The cluster takes a password only from kPasswordRole; everyone else comes
// in by name alone.
std::string HbaConf() {
  return std::string("local all ") + PrivatePostgres::kPasswordRole + " scram-sha-256\n" +
         "host all " + PrivatePostgres::kPasswordRole + " 127.0.0.1/32 scram-sha-256\n" +
         "local all all trust\n"
         "host all all 127.0.0.1/32 trust\n";
}

// A cluster whose test program died without stopping it (a crash, an
// abort under a sanitizer) is stopped and removed by the next one: each
// cluster's folder names the program that owns it.
constexpr const char* kOwnerFile = "/owner.pid";

void StopAbandoned(const std::string& bin, bool asPostgres) {
  glob_t found{};
  if (glob((fs::temp_directory_path() / "cinquote-pg-*").c_str(), 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const std::string folder = found.gl_pathv[i];
      std::ifstream owner(folder + kOwnerFile);
      pid_t pid = 0;
      if (!(owner >> pid) || pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
      std::vector<std::string> stop;
      if (asPostgres) stop = {"runuser", "-u", "postgres", "--"};
      stop.insert(stop.end(), {bin + "/pg_ctl", "-D", folder + "/data", "-m", "immediate", "-w", "stop"});
      os::RunChild({stop, {}, {}, std::chrono::steady_clock::now() + 30s});
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  }
  globfree(&found);
}

struct Connection {
  explicit Connection(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {}
  ~Connection() { PQfinish(conn); }
  PGconn* conn;
};

}  // namespace

PrivatePostgres& PrivatePostgres::Shared() {
  static PrivatePostgres server(true, false);
  return server;
}

PrivatePostgres& PrivatePostgres::Bare() {
  static PrivatePostgres server(false, false);
  return server;
}

PrivatePostgres& PrivatePostgres::Durable() {
  static PrivatePostgres server(true, true);
  return server;
}

PrivatePostgres::PrivatePostgres(bool withBook, bool durable) : durable_(durable) {
  bin_ = ServerPrograms();
  if (bin_.empty()) {
    missing_ = "PostgreSQL's server programs (initdb, pg_ctl; Debian: apt-get install -y postgresql)";
    return;
  }
  asPostgres_ = geteuid() == 0;
  if (asPostgres_ && getpwnam("postgres") == nullptr) {
    missing_ = "the user postgres, to run a cluster as when the tests run as root (Debian's postgresql makes it)";
    return;
  }
  started_ = Start(withBook);
}

PrivatePostgres::~PrivatePostgres() {
  if (running_) StopImmediately();
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

bool PrivatePostgres::RunTool(const std::vector<std::string>& argv, std::string& output) const {
  std::vector<std::string> command;
  if (asPostgres_) command = {"runuser", "-u", "postgres", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  os::ChildRun run{command, {"LC_ALL=C.UTF-8"}, {}, std::chrono::steady_clock::now() + 60s};
  os::ChildOutcome outcome = os::RunChild(run);
  output = outcome.errorLine.empty() ? outcome.output : outcome.errorLine;
  return outcome.Succeeded();
}

bool PrivatePostgres::Start(bool withBook) {
  StopAbandoned(bin_, asPostgres_);
  std::string pattern = (fs::temp_directory_path() / "cinquote-pg-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "no folder for the cluster";
    return false;
  }
  folder_ = pattern;
  std::ofstream(folder_ + kOwnerFile) << getpid() << "\n";
  data_ = folder_ + "/data";
  socket_ = folder_ + "/sock";
  fs::create_directories(socket_);
  if (asPostgres_) {
    const passwd* user = getpwnam("postgres");
    for (const std::string& path : {folder_, socket_})
      if (chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
        error_ = "cannot give " + path + " to the user postgres";
        return false;
      }
  }
  std::string said;
  const std::vector<std::string> initdb = {bin_ + "/initdb", "-D", data_, "-A", "trust", "-U", "postgres",
                                           "--no-sync", "-E", "UTF8", "--locale=C.UTF-8"};
  std::vector<std::string> icu = initdb;
  icu.insert(icu.end(), {"--locale-provider=icu", "--icu-locale=en-US"});
  if (!RunTool(icu, said)) {
    std::error_code ignored;
    fs::remove_all(data_, ignored);
    if (!RunTool(initdb, said)) {
      error_ = "initdb: " + said;
      return false;
    }
  }
  std::ofstream(data_ + "/pg_hba.conf") << HbaConf();
  port_ = FreePort();
  if (!StartAgain()) return false;
  if (!withBook) return true;

  // The template book, made by the program's own init, and the tests' roles.
  if (std::string why = Sql("postgres", std::string("CREATE DATABASE ") + kTemplate); !why.empty()) {
    error_ = why;
    return false;
  }
  book::PostgresBookInit init = book::InitPostgresBook(Conninfo(kTemplate));
  if (!init.done) {
    error_ = "init: " + init.error;
    return false;
  }
  const std::string roles = std::string("CREATE ROLE alice LOGIN IN ROLE cinquote_producer;"
                                        "CREATE ROLE bob LOGIN IN ROLE cinquote_producer;"
                                        "CREATE ROLE kate LOGIN IN ROLE cinquote_ratekeeper;"
                                        "CREATE ROLE vera LOGIN IN ROLE cinquote_viewer;"
                                        "CREATE ROLE nobody_here LOGIN;"
                                        "CREATE ROLE ") +
                            kPasswordRole + " LOGIN IN ROLE cinquote_producer PASSWORD '" + kPassword + "'";
  if (std::string why = Sql("postgres", roles); !why.empty()) {
    error_ = why;
    return false;
  }
  return true;
}

bool PrivatePostgres::StartAgain() {
  std::string said;
  const std::string options = "-k " + socket_ + " -p " + std::to_string(port_) +
                              " -c listen_addresses=127.0.0.1 -c max_connections=60" +
                              (durable_ ? "" : " -c fsync=off -c full_page_writes=off");
  if (!RunTool({bin_ + "/pg_ctl", "-D", data_, "-w", "-t", "60", "-l", folder_ + "/server.log", "-o", options,
                "start"},
               said)) {
    error_ = "pg_ctl start: " + said;
    return false;
  }
  running_ = true;
  return true;
}

bool PrivatePostgres::StopImmediately() {
  std::string said;
  bool stopped = RunTool({bin_ + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"}, said);
  running_ = !stopped;
  return stopped;
}

std::string PrivatePostgres::NewBook() {
  std::string name = "book_" + std::to_string(++databases_);
  if (std::string why = Sql("postgres", "CREATE DATABASE " + name + " TEMPLATE " + kTemplate); !why.empty()) {
    error_ = why;
    return "";
  }
  return name;
}

std::string PrivatePostgres::NewDatabase() {
  std::string name = "plain_" + std::to_string(++databases_);
  if (std::string why = Sql("postgres", "CREATE DATABASE " + name); !why.empty()) {
    error_ = why;
    return "";
  }
  return name;
}

std::string PrivatePostgres::Conninfo(const std::string& database, const std::string& role) const {
  return "host=" + socket_ + " port=" + std::to_string(port_) + " dbname=" + database + " user=" + role;
}

std::string PrivatePostgres::TcpConninfo(const std::string& database, const std::string& role) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database + " user=" + role;
}

std::string PrivatePostgres::Sql(const std::string& database, const std::string& sql) const {
  return SqlAs("postgres", database, sql);
}

std::string PrivatePostgres::SqlAs(const std::string& role, const std::string& database, const std::string& sql) const {
  Connection c(Conninfo(database, role));
  if (PQstatus(c.conn) != CONNECTION_OK) return PQerrorMessage(c.conn);
  PGresult* result = PQexec(c.conn, sql.c_str());
  ExecStatusType status = PQresultStatus(result);
  std::string error = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(result);
  PQclear(result);
  return error;
}

std::vector<std::string> PrivatePostgres::Column(const std::string& database, const std::string& sql) const {
  std::vector<std::string> column;
  Connection c(Conninfo(database));
  PGresult* result = PQexec(c.conn, sql.c_str());
  if (PQresultStatus(result) == PGRES_TUPLES_OK)
    for (int r = 0; r < PQntuples(result); ++r) column.emplace_back(PQgetvalue(result, r, 0));
  PQclear(result);
  return column;
}

std::string PrivatePostgres::Value(const std::string& database, const std::string& sql) const {
  std::vector<std::string> column = Column(database, sql);
  return column.empty() ? "" : column.front();
}

}  // namespace testsupport
