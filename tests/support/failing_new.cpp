// Loaded into the built program by a test (LD_PRELOAD): operator new fails
// with std::bad_alloc for every request of CINQUOTE_FAILING_NEW_BYTES bytes
// or more, as it does when memory runs out, so that a test can make an
// exception escape from anywhere the program allocates. Below that, new and
// delete are malloc and free.
#include <cstdlib>
#include <new>

namespace {

size_t FailingBytes() {
  static const size_t bytes = [] {
    const char* text = std::getenv("CINQUOTE_FAILING_NEW_BYTES");
    return text != nullptr ? static_cast<size_t>(std::strtoull(text, nullptr, 10)) : size_t{0};
  }();
  return bytes;
}

void* Allocate(size_t size) {
  if (FailingBytes() != 0 && size >= FailingBytes()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
