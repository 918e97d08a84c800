// Counts the program's heap allocations at the C library's allocator:
// malloc, calloc and realloc, and so operator new too, which takes its
// memory from malloc. While a HeapCount lives, every allocation anywhere in
// the process is counted. Shared by the store's tests and its benchmark.
#pragma once

namespace heapcount {

class HeapCount {
 public:
  HeapCount();   // starts counting from 0
  ~HeapCount();  // stops counting
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;
  long Allocations() const;
};

}  // namespace heapcount
