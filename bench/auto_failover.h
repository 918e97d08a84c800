// A pg_auto_failover formation of the benchmark's own: a monitor and two
// PostgreSQL nodes (a primary and its synchronous standby), each a
// `pg_autoctl run` in a session of its own, in a temporary folder, on
// loopback ports, run as the user postgres when the benchmark runs as root,
// and killed (the folder removed) when it goes. The monitor's health checks
// are set short (1 s a check, a node unhealthy after 3 s, 2 s for a primary
// to step down), so that a failover takes seconds rather than half a minute.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class AutoFailover {
 public:
  // "" when pg_autoctl is there, else what to install.
  static std::string Missing();

  AutoFailover();
  ~AutoFailover();
  AutoFailover(const AutoFailover&) = delete;
  AutoFailover& operator=(const AutoFailover&) = delete;

  // The monitor, then the primary and its standby, each with the
  // database `office`; true once the monitor reports them primary and
  // secondary.
  bool Start();
  const std::string& Error() const { return error_; }

  // A connection string for `office` on both nodes (a list of hosts), or on
  // one, as the role.
  std::string Conninfo(const std::string& role) const;
  std::string NodeConninfo(int node, const std::string& role) const;

  // The node (0 or 1) that is the primary as the monitor assigned it
  // ("primary" with its standby, "wait_primary" alone), -1 when none.
  int Primary() const;
  // Both nodes as the monitor wants them: a primary with a synchronous
  // standby (at most 120 s).
  bool Healthy() const;
  // The node's keeper and its server killed at once, as a machine that
  // stops.
  bool Kill(int node);
  // Its keeper started again: it rejoins as the standby.
  bool Run(int node);

 private:
  std::vector<std::string> Command(const std::vector<std::string>& arguments) const;
  pid_t Background(const std::vector<std::string>& arguments, const std::string& log);
  std::vector<std::pair<int, std::string>> States() const;

  std::string error_;
  std::string folder_;
  std::string bin_;
  bool asPostgres_ = false;
  int monitorPort_ = 0;
  int ports_[2] = {0, 0};
  pid_t monitor_ = 0;
  pid_t nodes_[2] = {0, 0};
};

}  // namespace bench
