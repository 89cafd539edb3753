// The kernels for AVX2. Built with -mavx2 (and no -mfma); used only where the processor has it.
#include <immintrin.h>

#include "src/exact_sine.h"
#include "src/render_kernels.h"

namespace vormalin {
namespace avx2_kernels {

using VF = __m256;
using VD = __m256d;
typedef int32_t VI __attribute__((vector_size(32), may_alias));
typedef uint32_t VU __attribute__((vector_size(32), may_alias));
typedef int64_t VL __attribute__((vector_size(32), may_alias));

namespace {

inline void Widen(VF a, VD& low, VD& high) {
  low = _mm256_cvtps_pd(_mm256_castps256_ps128(a));
  high = _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1));
}

inline VF Narrow(VD low, VD high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                              1);
}

inline uint32_t LaneBits(VI mask) {
  return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
}

}  // namespace

#include "src/render_kernels_impl.h"

}  // namespace avx2_kernels
}  // namespace vormalin
