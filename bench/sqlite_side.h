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

struct Rates {
  double insert = 0, read = 0, walk = 0, remove = 0;  // operations per second
};

// Runs the workload on a fresh database file in the current directory.
Rates RunSqlite(const Workload& work, bool wal, bool flush);
