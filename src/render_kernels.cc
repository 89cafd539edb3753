// The choice of kernel set.
#include "src/render_kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vormalin {

namespace sse2_kernels {
// Without extern, a const object at namespace scope has internal linkage, and this would define a
// local table instead of naming one that another source file defines.
extern const Kernels kKernels;
}
namespace avx2_kernels {
extern const Kernels kKernels;
}
namespace avx512_kernels {
extern const Kernels kKernels;
}

// These strings are also the accepted values of the environment variable, since RequestedKernelSet
// compares against them.
const char* KernelSetName(KernelSet set) {
  switch (set) {
    case KernelSet::kSse2:
      return "sse2";
    case KernelSet::kAvx2:
      return "avx2";
    case KernelSet::kAvx512:
      return "avx512";
  }
  return "?";
}

bool KernelSetSupported(KernelSet set) {
  switch (set) {
    case KernelSet::kSse2:
      return true;
    // These also test that the system saves the wide registers.
    case KernelSet::kAvx2:
      return __builtin_cpu_supports("avx2");
    case KernelSet::kAvx512:
      // Tests the foundation subset only; kernels that used another AVX-512 extension would need
      // its test here too.
      return __builtin_cpu_supports("avx512f");
  }
  return false;
}

KernelSet BestKernelSet() {
  // Widest first: a processor with AVX-512 passes the AVX2 test as well.
  if (KernelSetSupported(KernelSet::kAvx512)) return KernelSet::kAvx512;
  if (KernelSetSupported(KernelSet::kAvx2)) return KernelSet::kAvx2;
  return KernelSet::kSse2;
}

// The match is exact, so "AVX2" is returned with *found false and *set untouched. The name belongs
// to the environment and must not be freed.
const char* RequestedKernelSet(KernelSet* set, bool* found) {
  const char* name = std::getenv(kKernelSetVariable);
  *found = false;
  if (!name || !*name) return nullptr;
  for (KernelSet candidate : kAllKernelSets) {
    if (std::strcmp(name, KernelSetName(candidate)) == 0) {
      *set = candidate;
      *found = true;
    }
  }
  return name;
}

namespace {

KernelSet ChooseKernelSet() {
  KernelSet set = BestKernelSet();
  bool found = false;
  const char* name = RequestedKernelSet(&set, &found);
  if (!name) return BestKernelSet();
  if (!found) {
    std::fprintf(stderr, "vormalin: %s=%s names no kernel set (sse2, avx2, avx512); using %s\n",
                 kKernelSetVariable, name, KernelSetName(BestKernelSet()));
    return BestKernelSet();
  }
  // With avx512 requested on a processor that stops at AVX2, found is true, this test fails and
  // avx2 is used.
  if (!KernelSetSupported(set)) {
    std::fprintf(stderr, "vormalin: %s=%s: the processor lacks that kernel set; using %s\n",
                 kKernelSetVariable, name, KernelSetName(BestKernelSet()));
    return BestKernelSet();
  }
  return set;
}

}  // namespace

KernelSet ChosenKernelSet() {
  // Initialised once, thread-safely, by whichever render thread comes first.
  static const KernelSet chosen = ChooseKernelSet();
  return chosen;
}

// Support isn't tested here: running kernels the processor lacks would raise an illegal
// instruction.
const Kernels& KernelsFor(KernelSet set) {
  switch (set) {
    case KernelSet::kAvx2:
      return avx2_kernels::kKernels;
    case KernelSet::kAvx512:
      return avx512_kernels::kKernels;
    case KernelSet::kSse2:
      break;
  }
  return sse2_kernels::kKernels;
}

}  // namespace vormalin
