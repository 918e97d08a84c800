// What the tests of a server book under faults (a stalled backend, a
// failover, a pooler) share: an estimate named and with a client of its
// own, what the book holds under a name, the server's sessions of a role.
#pragma once


#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "estimate/record.h"
#include "estimate_fixture.h"
#include "private_postgres.h"

namespace faults {

inline estimate::EstimateRecord Estimate(const std::string& name, const std::string& client) {
  estimate::EstimateRecord record = fixture::NamedEstimate(name);
  record.ClientName.set(client);
  return record;
}

// The client of the estimate filed under `name`, read by a fresh session
// as the superuser; "(none)" when none is.
inline std::string ClientOf(const std::string& conninfo, const std::string& name) {
  estimate::EstimateRecord filed{};
  book::Version version;
  auto reader = book::NewPostgresBook(conninfo);
  return reader->Find(name, filed, version).Done() ? filed.ClientName.str() : "(none)";
}

// Waits, at most 20 s, until `done` holds; whether it did.
inline bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// How many sessions of the role the server has in the database.
inline int Sessions(const testsupport::PrivatePostgres& server, const std::string& database, const std::string& role) {
  const std::string count = server.Value(
      database, "SELECT count(*) FROM pg_stat_activity WHERE usename = '" + role + "' AND datname = '" + database + "'");
  return count.empty() ? 0 : std::stoi(count);
}


}  // namespace faults
