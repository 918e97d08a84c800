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
#include <thread>

#include "book/postgres/postgres_book.h"
#include "os/spawn.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Made once by Start; NewBook copies this database, so the program's init need not run for each
// book.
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
      // Where initdb really is (a link on PATH names it): pg_basebackup
      // and the server are beside it.
      std::error_code unresolved;
      if (!folder.empty() && access((folder + "/initdb").c_str(), X_OK) == 0 &&
          access((folder + "/pg_ctl").c_str(), X_OK) == 0)
        return fs::canonical(folder + "/initdb", unresolved).parent_path().string();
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

}  // namespace

int FreeLoopbackPort() {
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

namespace {

// The cluster takes a password only from kPasswordRole; everyone else comes
// in by name alone.
std::string HbaConf() {
  return std::string("local all ") + PrivatePostgres::kPasswordRole + " scram-sha-256\n" +
         "host all " + PrivatePostgres::kPasswordRole + " 127.0.0.1/32 scram-sha-256\n" +
         "local all all trust\n"
         "host all all 127.0.0.1/32 trust\n"
         "local replication all trust\n"
         "host replication all 127.0.0.1/32 trust\n";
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
      // Signal 0 only asks whether the process exists. Only ESRCH proves the owner gone; EPERM
      // means it runs under another user. A folder with no readable owner number is left alone,
      // and the pid <= 0 test keeps kill from addressing a process group.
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

// Closes the connection on every way out of a helper; libpq needs PQfinish even after a failed
// connect.
struct Connection {
  explicit Connection(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {}
  ~Connection() { PQfinish(conn); }
  PGconn* conn;
};

}  // namespace

// Each of these three servers starts at the first call of its function, serves the whole test
// program, and is stopped by its destructor at exit.
PrivatePostgres& PrivatePostgres::Shared() {
  static PrivatePostgres server(true, false);
  return server;
}

// Has neither the template book nor the test roles, so NewBook fails here; NewDatabase works.
PrivatePostgres& PrivatePostgres::Bare() {
  static PrivatePostgres server(false, false);
  return server;
}

PrivatePostgres& PrivatePostgres::Durable() {
  static PrivatePostgres server(true, true);
  return server;
}

std::unique_ptr<PrivatePostgres> PrivatePostgres::NewCluster(bool durable) {
  return std::unique_ptr<PrivatePostgres>(new PrivatePostgres(true, durable));
}

std::unique_ptr<PrivatePostgres> PrivatePostgres::NewStandby() {
  return std::unique_ptr<PrivatePostgres>(new PrivatePostgres(AsStandby{}, *this));
}

PrivatePostgres::PrivatePostgres(AsStandby, const PrivatePostgres& primary)
    : missing_(primary.missing_), asPostgres_(primary.asPostgres_), durable_(primary.durable_), bin_(primary.bin_) {
  if (!missing_.empty()) return;
  if (!primary.started_) {
    error_ = "its primary did not start: " + primary.error_;
    return;
  }
  started_ = MakeFolder() && CopyOf(primary);
}

PrivatePostgres::PrivatePostgres(bool withBook, bool durable) : durable_(durable) {
  bin_ = ServerPrograms();
  if (bin_.empty()) {
    missing_ = "PostgreSQL's server programs (initdb, pg_ctl; Debian: apt-get install -y postgresql)";
    return;
  }
  // PostgreSQL refuses to run as root, so under root every tool is run as the user postgres.
  asPostgres_ = geteuid() == 0;
  if (asPostgres_ && getpwnam("postgres") == nullptr) {
    missing_ = "the user postgres, to run a cluster as when the tests run as root (Debian's postgresql makes it)";
    return;
  }
  started_ = Start(withBook);
}

// The server is stopped before its files go. folder_ is still empty when the constructor gave up
// before Start.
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

bool PrivatePostgres::MakeFolder() {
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
  return true;
}

bool PrivatePostgres::CopyOf(const PrivatePostgres& primary) {
  std::string said;
  if (!RunTool({bin_ + "/pg_basebackup", "-D", data_, "-h", primary.socket_, "-p", std::to_string(primary.port_), "-U",
                "postgres", "-R", "-X", "stream", "--no-sync", "-c", "fast"},
               said)) {
    error_ = "pg_basebackup: " + said;
    return false;
  }
  if (port_ == 0) port_ = FreeLoopbackPort();
  return StartAgain();
}

bool PrivatePostgres::RemakeAsStandbyOf(const PrivatePostgres& primary) {
  if (running_) StopImmediately();
  std::error_code ignored;
  fs::remove_all(data_, ignored);
  return CopyOf(primary);
}

bool PrivatePostgres::WaitForStandby(bool wait) {
  if (std::string why = Sql("postgres", std::string("ALTER SYSTEM SET synchronous_standby_names = '") +
                                             (wait ? "*" : "") + "'");
      !why.empty() || Value("postgres", "SELECT pg_reload_conf()") != "t") {
    error_ = "synchronous_standby_names: " + why;
    return false;
  }
  // The reload reaches the server's processes a moment later.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    if (Value("postgres", "SHOW synchronous_standby_names") == (wait ? "*" : "") &&
        (!wait || Value("postgres", "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'") != "0"))
      return true;
    std::this_thread::sleep_for(50ms);
  }
  error_ = "no standby became synchronous";
  return false;
}

bool PrivatePostgres::Promote() {
  std::string said;
  if (!RunTool({bin_ + "/pg_ctl", "-D", data_, "-w", "-t", "60", "promote"}, said)) {
    error_ = "pg_ctl promote: " + said;
    return false;
  }
  return true;
}

bool PrivatePostgres::CaughtUp(const PrivatePostgres& standby) const {
  const std::string written = Value("postgres", "SELECT pg_current_wal_lsn()");
  return !written.empty() &&
         standby.Value("postgres", "SELECT pg_last_wal_replay_lsn() >= '" + written + "'::pg_lsn") == "t";
}

bool PrivatePostgres::Start(bool withBook) {
  if (!MakeFolder()) return false;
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
  port_ = FreeLoopbackPort();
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

// Uses the port, data and socket folders already chosen, so after StopImmediately it brings the
// same cluster back and connection strings handed out earlier still work.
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
  // After a failed stop running_ stays true, and the destructor tries again.
  running_ = !stopped;
  return stopped;
}

bool PrivatePostgres::Stop() {
  std::string said;
  bool stopped = RunTool({bin_ + "/pg_ctl", "-D", data_, "-m", "fast", "-w", "stop"}, said);
  running_ = !stopped;
  return stopped;
}

// The copy is ordered from the database postgres, because PostgreSQL will not copy a template that
// has other sessions connected. The counter is shared with NewDatabase, so names run book_1,
// plain_2, book_3. Returns "" on failure, with the reason in error_.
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
  // A host that begins with a slash is taken by libpq as the folder of the Unix socket.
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

// Gives the first column of each row. A failed connection or query yields an empty list, just as a
// query without rows does, and an SQL NULL reads as "".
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

namespace {

// The pgbouncer of the machine: on PATH, else Debian's.
std::string PgbouncerProgram() {
  for (const char* candidate : {"/usr/sbin/pgbouncer", "/usr/bin/pgbouncer", "/usr/local/bin/pgbouncer"})
    if (access(candidate, X_OK) == 0) return candidate;
  return "";
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

pid_t PidIn(const std::string& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  return in >> pid ? pid : 0;
}

}  // namespace

PrivatePgbouncer::PrivatePgbouncer(const PrivatePostgres& server, Pooling pooling, int serverConnections) {
  const std::string program = PgbouncerProgram();
  if (program.empty()) {
    missing_ = "pgbouncer (Debian: apt-get install -y pgbouncer)";
    return;
  }
  if (!server.Started()) {
    error_ = "its server did not start: " + server.Error();
    return;
  }
  asPostgres_ = geteuid() == 0;  // pgbouncer will not run as root
  std::string pattern = (fs::temp_directory_path() / "cinquote-pgbouncer-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "no folder for pgbouncer";
    return;
  }
  folder_ = pattern;
  port_ = FreeLoopbackPort();
  {
    std::ofstream users(folder_ + "/users.txt");
    for (const char* role : {"postgres", "alice", "bob", "kate", "vera", "nobody_here", PrivatePostgres::kPasswordRole})
      users << '"' << role << "\" \"\"\n";
  }
  std::ofstream(folder_ + "/pgbouncer.ini")
      << "[databases]\n"
      << "* = host=" << server.SocketFolder() << " port=" << server.Port() << "\n"
      << "[pgbouncer]\n"
      << "listen_addr = 127.0.0.1\nlisten_port = " << port_ << "\nunix_socket_dir =\n"
      << "auth_type = trust\nauth_file = " << folder_ << "/users.txt\n"
      << "pool_mode = " << (pooling == Pooling::Session ? "session" : "transaction") << "\n"
      << "default_pool_size = " << serverConnections << "\nmin_pool_size = 0\nreserve_pool_size = 0\n"
      << "max_client_conn = 100\nquery_wait_timeout = 10\n"
      << "ignore_startup_parameters = extra_float_digits\n"
      << "logfile = " << folder_ << "/pgbouncer.log\npidfile = " << folder_ << "/pgbouncer.pid\n";
  if (asPostgres_) {
    const passwd* user = getpwnam("postgres");
    if (user == nullptr || chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      error_ = "cannot give " + folder_ + " to the user postgres";
      return;
    }
  }
  std::vector<std::string> command;
  if (asPostgres_) command = {"runuser", "-u", "postgres", "--"};
  command.insert(command.end(), {program, "-d", folder_ + "/pgbouncer.ini"});
  os::ChildOutcome outcome = os::RunChild({command, {}, {}, std::chrono::steady_clock::now() + 30s});
  if (!outcome.Succeeded()) {
    error_ = "pgbouncer: " + outcome.errorLine;
    return;
  }
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!Accepts(port_)) {
    if (std::chrono::steady_clock::now() > until) {
      error_ = "pgbouncer did not listen on port " + std::to_string(port_);
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  started_ = true;
}

PrivatePgbouncer::~PrivatePgbouncer() {
  if (!folder_.empty()) {
    if (pid_t pid = PidIn(folder_ + "/pgbouncer.pid"); pid > 0 && kill(pid, SIGTERM) == 0) {
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

std::string PrivatePgbouncer::Conninfo(const std::string& database, const std::string& role) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database + " user=" + role;
}

}  // namespace testsupport
