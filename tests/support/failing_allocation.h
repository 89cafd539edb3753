// Makes one allocation of a chosen size fail, so that a test can reach the module's out-of-memory
// paths. The test binary replaces the global operator new and delete for this.
#ifndef VORMALIN_TESTS_SUPPORT_FAILING_ALLOCATION_H_
#define VORMALIN_TESTS_SUPPORT_FAILING_ALLOCATION_H_

#include <cstddef>

namespace vormalin {

// While it lives, the first operator new of exactly `size` bytes throws std::bad_alloc. Main thread
// only, and only while no other thread allocates.
class FailingAllocation {
 public:
  explicit FailingAllocation(size_t size);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the allocation came and failed.
  bool failed() const;
};

}  // namespace vormalin

#endif  // VORMALIN_TESTS_SUPPORT_FAILING_ALLOCATION_H_
