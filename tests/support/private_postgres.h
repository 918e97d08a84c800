// A PostgreSQL cluster of the tests' own (and the benchmark's), never a
// server of the machine:
// initdb in a temporary folder, its own port on 127.0.0.1 and its own socket
// folder, run as the user postgres (through runuser) when the tests run as
// root, and stopped (its folder removed) when the test program ends.
//
// One cluster serves every test of a program: the first test that asks
// starts it (about a second), and each test takes a fresh book of its own,
// a database copied from a template book made once with the program's own
// init. Its databases use an ICU collation in which "a" sorts beside "A", so
// a book that ordered names by the database's collation rather than byte by
// byte would show it.
//
// Login roles made once for the tests, all without a password except
// kPasswordRole (whose password is kPassword, asked over both the socket
// and TCP):
//   alice, bob   cinquote_producer
//   kate         cinquote_ratekeeper
//   vera         cinquote_viewer
//   nobody_here  no role of the book at all
//
//   testsupport::PrivatePostgres& server = testsupport::PrivatePostgres::Shared();
//   if (!server.Missing().empty()) GTEST_SKIP() << server.Missing();
//   ASSERT_TRUE(server.Started()) << server.Error();
//   std::string book = server.NewBook();                 // a database name
//   std::string alice = server.Conninfo(book, "alice");  // for --book=
//
// For failover, a cluster of a test's own (NewCluster) and streaming
// standbys of it (NewStandby, made by pg_basebackup), each on its own port
// and socket folder; and a pgbouncer in front of a cluster
// (PrivatePgbouncer), on a loopback port of its own. Each is stopped and
// its folder removed when it goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class PrivatePostgres {
 public:
  static constexpr const char* kPasswordRole = "penny";
  static constexpr const char* kPassword = "s3cret-Pa55word";

  // The cluster of this test program, started on first use.
  static PrivatePostgres& Shared();
  // A second one with neither the template book nor the tests' roles (nor
  // the book's group roles), for what init does in a cluster that has none.
  static PrivatePostgres& Bare();
  // One that flushes as a server of an office does (fsync and full page
  // writes on, the server's defaults), with the template book and the
  // roles: for measuring durable changes (the benchmark). The others keep
  // nothing across a crash of the machine, which their tests never need.
  static PrivatePostgres& Durable();
  // A cluster of the caller's own, with the template book and the roles,
  // that lives as long as the pointer (for a primary with its standbys);
  // flushing as Durable() does when `durable`.
  static std::unique_ptr<PrivatePostgres> NewCluster(bool durable = false);

  // A streaming standby of this cluster (pg_basebackup), started on a port
  // and socket folder of its own, with this cluster's databases and roles.
  // Started() false, Error() saying why, when it could not be made.
  std::unique_ptr<PrivatePostgres> NewStandby();
  // Its data folder made anew as a standby of `primary` and started (after
  // a failover, the old primary back as a standby of the new one).
  bool RemakeAsStandbyOf(const PrivatePostgres& primary);
  // Whether every commit waits for a standby to have it
  // (synchronous_standby_names '*', or empty), at once.
  bool WaitForStandby(bool wait);
  // A standby made the primary (pg_ctl promote), once it takes changes.
  bool Promote();
  // Whether a standby has replayed everything this cluster has written.
  bool CaughtUp(const PrivatePostgres& standby) const;

  // What this machine lacks for a cluster ("" when nothing): PostgreSQL's
  // server programs (Debian: postgresql).
  std::string Missing() const { return missing_; }
  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }

  // A new database holding an empty book (schema made, roles granted);
  // gives its name.
  std::string NewBook();
  // A new empty database, no book in it.
  std::string NewDatabase();

  // A connection string for the database as the role, over the socket.
  std::string Conninfo(const std::string& database, const std::string& role = "postgres") const;
  // The same over TCP (host=127.0.0.1 port=N).
  std::string TcpConninfo(const std::string& database, const std::string& role = "postgres") const;
  const std::string& SocketFolder() const { return socket_; }
  int Port() const { return port_; }

  // Runs SQL as the superuser in the database; "" or the server's error.
  std::string Sql(const std::string& database, const std::string& sql) const;
  // The same as another role (its first line of error, "ERROR:  ..." and all).
  std::string SqlAs(const std::string& role, const std::string& database, const std::string& sql) const;
  // The first column of the first row as text ("" when none), as the superuser.
  std::string Value(const std::string& database, const std::string& sql) const;
  // Every row's first column as text.
  std::vector<std::string> Column(const std::string& database, const std::string& sql) const;

  // pg_ctl stop -m immediate: every connection is cut as a crash would.
  bool StopImmediately();
  // pg_ctl stop -m fast: a server shut down in order.
  bool Stop();
  // Starts it again on the same port and socket folder.
  bool StartAgain();

  ~PrivatePostgres();
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;

 private:
  PrivatePostgres(bool withBook, bool durable);
  struct AsStandby {};
  PrivatePostgres(AsStandby, const PrivatePostgres& primary);
  bool MakeFolder();
  bool Start(bool withBook);
  bool CopyOf(const PrivatePostgres& primary);
  bool RunTool(const std::vector<std::string>& argv, std::string& output) const;

  std::string missing_;
  std::string error_;
  bool started_ = false;
  bool running_ = false;
  bool asPostgres_ = false;  // the tests run as root: the cluster runs as postgres
  bool durable_ = false;
  std::string bin_;          // the folder of initdb, pg_ctl and postgres
  std::string folder_;
  std::string data_;
  std::string socket_;
  int port_ = 0;
  int databases_ = 0;
};

// A loopback TCP port free just now (nobody listens on it): a server's of
// the tests' own, or one gone.
int FreeLoopbackPort();

// pgbouncer in front of a cluster, in session or transaction pooling, with
// at most `serverConnections` connections to the server for each database
// and role, on a loopback port of its own; every role of the cluster comes
// in by name alone. A client waits at most 10 s for a server connection.
class PrivatePgbouncer {
 public:
  enum class Pooling { Session, Transaction };
  PrivatePgbouncer(const PrivatePostgres& server, Pooling pooling, int serverConnections);
  ~PrivatePgbouncer();
  PrivatePgbouncer(const PrivatePgbouncer&) = delete;
  PrivatePgbouncer& operator=(const PrivatePgbouncer&) = delete;

  // What this machine lacks ("" when nothing): pgbouncer (Debian: pgbouncer).
  std::string Missing() const { return missing_; }
  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }
  // A connection string for the database as the role, through the pooler.
  std::string Conninfo(const std::string& database, const std::string& role) const;

 private:
  std::string missing_;
  std::string error_;
  bool started_ = false;
  bool asPostgres_ = false;
  std::string folder_;
  int port_ = 0;
};

}  // namespace testsupport
