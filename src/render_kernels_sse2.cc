// The kernels for SSE2, the baseline of both processors' builds.
#include <emmintrin.h>

#include "src/exact_sine.h"
#include "src/render_kernels.h"

namespace vormalin {
namespace sse2_kernels {

using VF = __m128;
using VD = __m128d;
// may_alias lets these types access memory declared as another type, such as pixel words carved
// from a float arena.
typedef int32_t VI __attribute__((vector_size(16), may_alias));
typedef uint32_t VU __attribute__((vector_size(16), may_alias));
typedef int64_t VL __attribute__((vector_size(16), may_alias));

namespace {

inline void Widen(VF a, VD& low, VD& high) {
  low = _mm_cvtps_pd(a);
  // The conversion reads just the two lower lanes, so lanes 2 and 3 are moved down first.
  high = _mm_cvtps_pd(_mm_movehl_ps(a, a));
}

// Undoes Widen's split in the same lane order, rounding each double to float.
inline VF Narrow(VD low, VD high) { return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)); }

// Bit i is lane i's sign bit: lanes {-1, 0, -1, 0} give 5.
inline uint32_t LaneBits(VI mask) {
  return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
}

}  // namespace

#include "src/render_kernels_impl.h"

}  // namespace sse2_kernels
}  // namespace vormalin
