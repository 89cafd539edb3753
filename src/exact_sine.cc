/*
 * Passes the sine step on to its inline reference or to a kernel set's table.
 */
#include "src/exact_sine.h"

namespace vormalin {

float SineStepOutOfLine(float a) { return SineStep(a); }

size_t SineStepArray(KernelSet set, const float* a, float* out, size_t n) {
  return KernelsFor(set).sine_step(a, out, n);
}

}  // namespace vormalin
