// The sine step's value, 0.5 sin(a) + 0.5 in double rounded to single, exactly as the C library's
// scalar sin gives it, computed a vector at a time.
//
// The vector sine (src/render_kernels_impl.h) is a few units in the last place from the true sine,
// and the C library's under one; near sin = -1 the step's 0.5 sin + 0.5 cancels, so such errors
// can change the single-precision result. So each lane's vector result v is widened to
// [v - margin, v + margin], a margin covering both errors; both ends go through the step's
// rounding, and where they give the same single-precision number the C library's value, which lies
// between them, gives it too, since the rounding is monotonic. Every other lane, and every argument
// that is infinite or not a number, calls the C library's sin.
#ifndef VORMALIN_SRC_EXACT_SINE_H_
#define VORMALIN_SRC_EXACT_SINE_H_

#include <cmath>
#include <cstddef>

#include "src/render_kernels.h"

namespace vormalin {

// The reference: the C library's double-precision sin of the widened argument.
inline float SineStep(float a) {
  return static_cast<float>(0.5 * std::sin(static_cast<double>(a)) + 0.5);
}

// SineStep, kept out of line for the kernels: they are built for wider instruction sets than the
// rest of the program, and must not leave a copy of an inline function that others might use.
float SineStepOutOfLine(float a);

// out[i] = SineStep(a[i]) for i < n by the set's vector sine. n is a multiple of
// kMaxVectorFloats and both arrays are aligned to kVectorAlignment. Answers how many lanes took
// the C library's sin.
size_t SineStepArray(KernelSet set, const float* a, float* out, size_t n);

}  // namespace vormalin

#endif  // VORMALIN_SRC_EXACT_SINE_H_
