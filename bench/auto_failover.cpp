#include "auto_failover.h"

#include <fcntl.h>
#include <glob.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "book/postgres/postgres_book.h"
#include "os/spawn.h"
#include "private_postgres.h"

namespace bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAutoctl = "/usr/bin/pg_autoctl";


// The newest of Debian's PostgreSQL server folders.
std::string ServerPrograms() {
  glob_t found{};
  std::string best;
  if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    best = fs::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
  globfree(&found);
  return best;
}

// Runs SQL on a server; "" or the error.
std::string Sql(const std::string& conninfo, const std::string& sql) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) error = PQresultErrorMessage(result);
    PQclear(result);
  }
  PQfinish(conn);
  return error;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

// The server of a data folder and whatever runs beside it (a keeper that
// started it again may have given it a process group of its own).
void KillServer(const std::string& data) {
  std::ifstream pidFile(data + "/postmaster.pid");
  pid_t server = 0;
  if (!(pidFile >> server) || server <= 0) return;
  // The file outlives a server killed: only a process that is this
  // folder's server is killed.
  std::ifstream cmdline("/proc/" + std::to_string(server) + "/cmdline");
  const std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  if (command.find(data) == std::string::npos) return;
  const pid_t group = getpgid(server);
  if (group > 0 && group != getpgrp()) kill(-group, SIGKILL);
  kill(server, SIGKILL);
}

template <typename Condition>
bool Within(std::chrono::seconds limit, Condition condition) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

std::string AutoFailover::Missing() {
  if (access(kAutoctl, X_OK) != 0) return "pg_autoctl (Debian: apt-get install -y postgresql-15-auto-failover)";
  if (ServerPrograms().empty()) return "PostgreSQL's server programs (Debian: postgresql)";
  return "";
}

AutoFailover::AutoFailover() : bin_(ServerPrograms()), asPostgres_(geteuid() == 0) {}

AutoFailover::~AutoFailover() {
  for (pid_t group : {nodes_[0], nodes_[1], monitor_})
    if (group > 0) kill(-group, SIGKILL);
  for (pid_t group : {nodes_[0], nodes_[1], monitor_})
    if (group > 0) waitpid(group, nullptr, 0);
  if (!folder_.empty())
    for (const char* data : {"/node1", "/node2", "/monitor"}) KillServer(folder_ + data);
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::vector<std::string> AutoFailover::Command(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command;
  if (asPostgres_) command = {"runuser", "-u", "postgres", "--"};
  // pg_autoctl keeps its state under XDG's folders: the formation's own.
  command.insert(command.end(), {"env", "PATH=" + bin_ + ":/usr/bin:/bin", "XDG_CONFIG_HOME=" + folder_ + "/config",
                                 "XDG_DATA_HOME=" + folder_ + "/data", "XDG_RUNTIME_DIR=" + folder_ + "/run", kAutoctl});
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

pid_t AutoFailover::Background(const std::vector<std::string>& arguments, const std::string& log) {
  const std::vector<std::string> command = Command(arguments);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int in = open("/dev/null", O_RDONLY);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

bool AutoFailover::Start() {
  std::string pattern = (fs::temp_directory_path() / "cinquote-autofailover-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = "no folder for the formation";
    return false;
  }
  folder_ = pattern;
  if (asPostgres_) {
    const passwd* user = getpwnam("postgres");
    if (user == nullptr || chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      error_ = "cannot give " + folder_ + " to the user postgres";
      return false;
    }
  }
  monitorPort_ = testsupport::FreeLoopbackPort();
  auto run = [&](const std::vector<std::string>& arguments, const std::string& what) {
    os::ChildOutcome outcome = os::RunChild({Command(arguments), {}, {}, std::chrono::steady_clock::now() + 180s});
    if (!outcome.Succeeded()) error_ = what + ": " + outcome.errorLine;
    return outcome.Succeeded();
  };
  if (!run({"create", "monitor", "--pgdata", folder_ + "/monitor", "--pgport", std::to_string(monitorPort_),
            "--hostname", "127.0.0.1", "--auth", "trust", "--no-ssl"},
           "pg_autoctl create monitor"))
    return false;
  monitor_ = Background({"run", "--pgdata", folder_ + "/monitor"}, folder_ + "/monitor.log");
  const std::string monitorAdmin =
      "host=127.0.0.1 port=" + std::to_string(monitorPort_) + " dbname=pg_auto_failover user=postgres";
  if (!Within(60s, [&] { return Sql(monitorAdmin, "SELECT 1").empty(); })) {
    error_ = "the monitor did not start";
    return false;
  }
  for (const char* setting : {"health_check_period = 1000", "health_check_timeout = 1000",
                              "health_check_max_retries = 1", "health_check_retry_delay = 500",
                              "node_considered_unhealthy_timeout = 3000", "primary_demote_timeout = 2000"})
    if (std::string why = Sql(monitorAdmin, std::string("ALTER SYSTEM SET pgautofailover.") + setting); !why.empty()) {
      error_ = why;
      return false;
    }
  Sql(monitorAdmin, "SELECT pg_reload_conf()");
  const std::string monitorUri =
      "postgres://autoctl_node@127.0.0.1:" + std::to_string(monitorPort_) + "/pg_auto_failover?sslmode=disable";
  for (int node = 0; node < 2; ++node) {
    ports_[node] = testsupport::FreeLoopbackPort();
    const std::string data = folder_ + "/node" + std::to_string(node + 1);
    if (!run({"create", "postgres", "--pgdata", data, "--pgport", std::to_string(ports_[node]), "--hostname",
              "127.0.0.1", "--auth", "trust", "--no-ssl", "--dbname", "office", "--monitor", monitorUri},
             "pg_autoctl create postgres"))
      return false;
    if (!Run(node)) return false;
    if (!Within(120s, [&] {
          const auto states = States();
          return static_cast<int>(states.size()) == node + 1 &&
                 std::all_of(states.begin(), states.end(), [&](const auto& s) {
                   return s.second == (node == 0 ? "single" : s.first == ports_[0] ? "primary" : "secondary");
                 });
        })) {
      error_ = "node " + std::to_string(node + 1) + " did not join the formation";
      return false;
    }
  }
  // The book, and the role the operators log in as.
  book::PostgresBookInit init = book::InitPostgresBook(NodeConninfo(0, "postgres"));
  if (!init.done) {
    error_ = "init: " + init.error;
    return false;
  }
  if (std::string why = Sql(NodeConninfo(0, "postgres"), "CREATE ROLE alice LOGIN IN ROLE cinquote_producer");
      !why.empty()) {
    error_ = why;
    return false;
  }
  return Healthy();
}

std::string AutoFailover::Conninfo(const std::string& role) const {
  return "host=127.0.0.1,127.0.0.1 port=" + std::to_string(ports_[0]) + "," + std::to_string(ports_[1]) +
         " dbname=office user=" + role;
}

std::string AutoFailover::NodeConninfo(int node, const std::string& role) const {
  return "host=127.0.0.1 port=" + std::to_string(ports_[node]) + " dbname=office user=" + role;
}

std::vector<std::pair<int, std::string>> AutoFailover::States() const {
  std::vector<std::pair<int, std::string>> states;
  PGconn* conn = PQconnectdb(
      ("host=127.0.0.1 port=" + std::to_string(monitorPort_) + " dbname=pg_auto_failover user=postgres").c_str());
  if (PQstatus(conn) == CONNECTION_OK) {
    // A node's state once it has reached the one the monitor assigned (the
    // dead primary's last report stays "primary").
    PGresult* result = PQexec(conn,
                              "SELECT nodeport, CASE WHEN reportedstate = goalstate THEN reportedstate::text"
                              " ELSE 'changing' END FROM pgautofailover.node ORDER BY nodeid");
    if (PQresultStatus(result) == PGRES_TUPLES_OK)
      for (int r = 0; r < PQntuples(result); ++r) states.emplace_back(std::atoi(PQgetvalue(result, r, 0)), PQgetvalue(result, r, 1));
    PQclear(result);
  }
  PQfinish(conn);
  return states;
}

int AutoFailover::Primary() const {
  for (const auto& [port, state] : States())
    if (state == "primary" || state == "wait_primary") return port == ports_[0] ? 0 : 1;
  return -1;
}

bool AutoFailover::Healthy() const {
  const bool healthy = Within(120s, [&] {
    const auto states = States();
    return states.size() == 2 && std::count_if(states.begin(), states.end(), [](const auto& s) {
                                   return s.second == "primary";
                                 }) == 1 &&
           std::count_if(states.begin(), states.end(), [](const auto& s) { return s.second == "secondary"; }) == 1;
  });
  return healthy;
}

bool AutoFailover::Kill(int node) {
  if (nodes_[node] <= 0) {
    error_ = "node " + std::to_string(node + 1) + " is not running";
    return false;
  }
  KillServer(folder_ + "/node" + std::to_string(node + 1));
  kill(-nodes_[node], SIGKILL);
  waitpid(nodes_[node], nullptr, 0);
  nodes_[node] = 0;
  // Gone once nothing answers on its port.
  if (!Within(30s, [&] { return !Accepts(ports_[node]); })) {
    error_ = "node " + std::to_string(node + 1) + " still answers after its kill";
    return false;
  }
  return true;
}

bool AutoFailover::Run(int node) {
  nodes_[node] = Background({"run", "--pgdata", folder_ + "/node" + std::to_string(node + 1)},
                            folder_ + "/node" + std::to_string(node + 1) + ".log");
  if (nodes_[node] <= 0) error_ = "pg_autoctl run did not start";
  return nodes_[node] > 0;
}

}  // namespace bench
