// The SQLite side of the store benchmark.
#pragma once

#include <string>
#include <vector>

#include "workload.h"

enum class SqliteMode {
  Journal,    // the default rollback journal
  Wal,        // WAL, reads through SQLite's page cache (its defaults)
  WalMapped,  // WAL with a memory map covering the database file (PRAGMA mmap_size)
};

// Runs the workload on a fresh database file in the current directory: a
// table `name TEXT PRIMARY KEY, body BLOB`, one transaction per change,
// synchronous=FULL (OFF with `flush` off).
Rates RunSqlite(const Workload& work, SqliteMode mode, bool flush);

// A database in WAL mode at `path` holding a row per name.
void MakeSqliteDatabase(const std::string& path, const std::vector<std::string>& names,
                        const std::vector<uint8_t>& body);
// Seconds from opening the database to the end of its first lookup (of
// `name`, its value copied out); the close is not timed.
double SqliteOpenSeconds(const std::string& path, const std::string& name);
