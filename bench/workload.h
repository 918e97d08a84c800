// The workload every side of the store benchmark runs, and what each gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Workload {
  std::vector<std::string> names;      // in insertion order
  std::vector<size_t> readOrder;       // indexes into names
  std::vector<size_t> deleteOrder;
  std::vector<uint8_t> body;           // 4092 bytes
};

// Keeps a copy the compiler could otherwise drop as never read. Every side
// (the store, SQLite, LMDB) copies each record it reads out whole into a
// buffer of its caller and passes that buffer here, so all do the same work.
inline void KeepCopy(void* copy) { asm volatile("" : : "r"(copy) : "memory"); }

struct Rates {
  double insert = 0, read = 0, walk = 0, remove = 0;  // operations per second
};
