// The SQLite side of the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Workload {
  std::vector<std::string> names;      // in insertion order
  std::vector<size_t> readOrder;       // indexes into names
  std::vector<size_t> deleteOrder;
  std::vector<uint8_t> body;           // 4092 bytes
};

// Keeps a copy the compiler could otherwise drop as never read: every side
// copies each value out whole, as the store does into its caller's buffer.
inline void KeepCopy(void* copy) { asm volatile("" : : "r"(copy) : "memory"); }

struct Rates {
  double insert = 0, read = 0, walk = 0, remove = 0;  // operations per second
};

// Runs the workload on a fresh database file in the current directory.
Rates RunSqlite(const Workload& work, bool wal, bool flush);

// A database in WAL mode at `path` holding a row per name.
void MakeSqliteDatabase(const std::string& path, const std::vector<std::string>& names,
                        const std::vector<uint8_t>& body);
// Seconds from opening the database to the end of its first lookup (of
// `name`, its value copied out); the close is not timed.
double SqliteOpenSeconds(const std::string& path, const std::string& name);
