// Counts the program's heap allocations (operator new) while an
// AllocationCount lives.
#pragma once

namespace storetest {

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  int Allocations() const;
};

}  // namespace storetest
