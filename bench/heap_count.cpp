// Counts heap allocations (malloc, calloc, realloc and operator new, which
// uses malloc) while counting is on, by standing in for the C library's
// allocator and passing every call on to it.
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace heapcount {
bool counting = false;
long allocations = 0;
}  // namespace heapcount

extern "C" {
void* malloc(size_t size) {
  if (heapcount::counting) ++heapcount::allocations;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  if (heapcount::counting) ++heapcount::allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  if (heapcount::counting) ++heapcount::allocations;
  return __libc_realloc(p, size);
}
}
