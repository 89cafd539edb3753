// The kernels for AVX-512. Built with -mavx512f (and no -mfma); used only where the processor and
// the system have it.
#include <immintrin.h>

#include "src/exact_sine.h"
#include "src/render_kernels.h"

namespace vormalin {
namespace avx512_kernels {

using VF = __m512;
using VD = __m512d;
typedef int32_t VI __attribute__((vector_size(64), may_alias));
typedef uint32_t VU __attribute__((vector_size(64), may_alias));
typedef int64_t VL __attribute__((vector_size(64), may_alias));

namespace {

typedef float VH __attribute__((vector_size(32)));  // half a VF

inline void Widen(VF a, VD& low, VD& high) {
  low = __builtin_convertvector(__builtin_shufflevector(a, a, 0, 1, 2, 3, 4, 5, 6, 7), VD);
  high = __builtin_convertvector(__builtin_shufflevector(a, a, 8, 9, 10, 11, 12, 13, 14, 15), VD);
}

inline VF Narrow(VD low, VD high) {
  const VH l = __builtin_convertvector(low, VH);
  const VH h = __builtin_convertvector(high, VH);
  return __builtin_shufflevector(l, h, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

inline uint32_t LaneBits(VI mask) {
  const __m512i m = reinterpret_cast<__m512i>(mask);
  return static_cast<uint32_t>(_mm512_test_epi32_mask(m, m));
}

}  // namespace

#include "src/render_kernels_impl.h"

}  // namespace avx512_kernels
}  // namespace vormalin
