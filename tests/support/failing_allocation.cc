#include "tests/support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace vormalin {
namespace {

// 0 when nothing is to fail. Atomic because render workers allocate while a test runs.
std::atomic<size_t> g_failing_size{0};
std::atomic<bool> g_failed{false};

void* Allocate(size_t size) {
  size_t expected = size;
  if (size != 0 && g_failing_size.compare_exchange_strong(expected, 0)) {
    g_failed = true;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

void* AllocateOrNull(size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

FailingAllocation::FailingAllocation(size_t size) {
  g_failed = false;
  g_failing_size = size;
}

FailingAllocation::~FailingAllocation() { g_failing_size = 0; }

bool FailingAllocation::failed() const { return g_failed; }

}  // namespace vormalin

// malloc and free underneath, so that the sanitizers see every pair match. The aligned forms are
// left to the library: they pair among themselves.
void* operator new(size_t size) { return vormalin::Allocate(size); }
void* operator new[](size_t size) { return vormalin::Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return vormalin::AllocateOrNull(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return vormalin::AllocateOrNull(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
