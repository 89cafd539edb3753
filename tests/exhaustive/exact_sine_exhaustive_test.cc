// Every one of the 2^32 single-precision arguments: each supported kernel set's sine step gives
// the bits of the C library's sin through the same rounding (any NaN for a NaN). Tens of seconds
// on all cores; a separate program, labelled "exhaustive", so that sanitizer runs can leave it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/exact_sine.h"
#include "src/render_kernels.h"

namespace vormalin {
namespace {

constexpr uint32_t kChunk = 1u << 16;  // arguments of one sign and exponent
constexpr uint64_t kArguments = uint64_t{1} << 32;

struct Tally {
  uint64_t mismatches = 0;
  uint32_t first_mismatch = 0;
  // Lanes that took the C library's sin: of the finite arguments, and of those from 1 to 32 in
  // magnitude, as pictures mostly give them.
  uint64_t unsettled_finite = 0;
  uint64_t unsettled_small = 0;
};

TEST(ExhaustiveSineTest, EveryArgumentGivesTheLibraryValue) {
  std::vector<KernelSet> sets;
  for (KernelSet set : kAllKernelSets) {
    if (KernelSetSupported(set)) sets.push_back(set);
  }
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<uint64_t> next(0);
  std::mutex mutex;
  std::vector<Tally> tallies(sets.size());
  uint64_t finite = 0, small = 0;

  const auto start = std::chrono::steady_clock::now();
  const auto work = [&] {
    struct alignas(kVectorAlignment) Buffers {
      float a[kChunk], expected[kChunk], got[kChunk];
    };
    const std::unique_ptr<Buffers> buffers(new Buffers);
    float* a = buffers->a;
    float* expected = buffers->expected;
    float* got = buffers->got;
    std::vector<Tally> local(sets.size());
    uint64_t local_finite = 0, local_small = 0;
    for (uint64_t first; (first = next.fetch_add(kChunk)) < kArguments;) {
      for (uint32_t i = 0; i < kChunk; ++i) {
        const uint32_t bits = static_cast<uint32_t>(first) + i;
        std::memcpy(&a[i], &bits, sizeof bits);
        expected[i] = SineStep(a[i]);
      }
      // A chunk shares sign and exponent.
      const bool chunk_finite = std::isfinite(a[0]);
      const bool chunk_small = std::fabs(a[0]) >= 1.f && std::fabs(a[kChunk - 1]) < 32.f;
      if (chunk_finite) local_finite += kChunk;
      if (chunk_small) local_small += kChunk;
      for (size_t s = 0; s < sets.size(); ++s) {
        const size_t unsettled = SineStepArray(sets[s], a, got, kChunk);
        if (chunk_finite) local[s].unsettled_finite += unsettled;
        if (chunk_small) local[s].unsettled_small += unsettled;
        for (uint32_t i = 0; i < kChunk; ++i) {
          uint32_t want, have;
          std::memcpy(&want, &expected[i], sizeof want);
          std::memcpy(&have, &got[i], sizeof have);
          const bool same = std::isnan(expected[i]) ? std::isnan(got[i]) : want == have;
          if (!same && local[s].mismatches++ == 0)
            local[s].first_mismatch = static_cast<uint32_t>(first) + i;
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    finite += local_finite;
    small += local_small;
    for (size_t s = 0; s < sets.size(); ++s) {
      if (local[s].mismatches && !tallies[s].mismatches)
        tallies[s].first_mismatch = local[s].first_mismatch;
      tallies[s].mismatches += local[s].mismatches;
      tallies[s].unsettled_finite += local[s].unsettled_finite;
      tallies[s].unsettled_small += local[s].unsettled_small;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::cout << "2^32 arguments on " << threads << " threads in " << seconds << " s\n";
  for (size_t s = 0; s < sets.size(); ++s) {
    const Tally& t = tallies[s];
    std::cout << KernelSetName(sets[s]) << ": the C library's sin for 1 in "
              << finite / std::max<uint64_t>(t.unsettled_finite, 1) << " finite arguments, 1 in "
              << small / std::max<uint64_t>(t.unsettled_small, 1) << " from 1 to 32\n";
    EXPECT_EQ(t.mismatches, 0u) << KernelSetName(sets[s]) << ": the first at bits 0x" << std::hex
                                << t.first_mismatch;
  }
}

}  // namespace
}  // namespace vormalin
