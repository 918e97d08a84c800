// Two ways to see every allocation, one per build: under AddressSanitizer
// its allocator owns malloc, and it calls a hook on each allocation; in a
// plain build this file stands in for malloc, calloc, realloc and free and
// passes every call on to the C library's own allocator.
#include "heap_count.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define CINQUOTE_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CINQUOTE_HEAP_HOOKS 1
#endif
#endif

#if defined(CINQUOTE_HEAP_HOOKS)
// From the sanitizer runtime (sanitizer/allocator_interface.h, which not
// every compiler ships).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace heapcount {
namespace {
bool counting = false;
long allocations = 0;
}  // namespace

inline void Count() {
  if (counting) ++allocations;
}

#if defined(CINQUOTE_HEAP_HOOKS)
namespace {
void OnAllocate(const volatile void*, size_t) { Count(); }
void OnFree(const volatile void*) {}
}  // namespace
HeapCount::HeapCount() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnAllocate, &OnFree) != 0;
  (void)installed;
  allocations = 0;
  counting = true;
}
#else
HeapCount::HeapCount() {
  allocations = 0;
  counting = true;
}
#endif

HeapCount::~HeapCount() { counting = false; }
long HeapCount::Allocations() const { return allocations; }

}  // namespace heapcount

#if !defined(CINQUOTE_HEAP_HOOKS)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
  heapcount::Count();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  heapcount::Count();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  heapcount::Count();
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}
#endif
