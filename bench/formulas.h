// The benchmarks' formulas: each as steps for the renderer and written out by hand as straight-line
// code, the yardstick both the render and the whole-paint benchmarks measure against.
#ifndef BENCH_FORMULAS_H_
#define BENCH_FORMULAS_H_

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/render_worker.h"

namespace vormalin {
namespace bench {

struct Step {
  int32_t kind, source, control, dest;
};

struct BenchFormula {
  const char* name;
  int32_t num_registers;
  std::vector<Step> steps;
  // The same formula written by hand: rows [rows.begin, rows.end) of pixels.
  void (*by_hand)(const PixelBuffer& pixels, RowRange rows);
};

// A formula's four arrays, as the module holds them, and the renderer's view of them.
struct FormulaArrays {
  FormulaArrays(int32_t registers, const std::vector<Step>& steps) : num_registers(registers) {
    for (const Step& s : steps) {
      transform.push_back(s.kind);
      source.push_back(s.source);
      control.push_back(s.control);
      dest.push_back(s.dest);
    }
  }
  explicit FormulaArrays(const BenchFormula& f) : FormulaArrays(f.num_registers, f.steps) {}
  FormulaView View() const {
    FormulaView view;
    ViewFormula(transform, source, control, dest, num_registers, &view);
    return view;
  }
  std::vector<int32_t> transform, source, control, dest;
  int32_t num_registers;
};

// --- Straight-line code, as a user would write each formula for one pixel: every step unrolled,
// each component a local variable, the kinds' arithmetic inline.

inline float Wrap(float v) { return v >= 1.f ? v - 1.f : v; }
inline float WrapBack(float v) { return v <= 0.f ? v + 1.f : v; }
inline float Wave(float s, float c) {
  return static_cast<float>(0.5 * std::sin(static_cast<double>((20.f * s) * c)) + 0.5);
}
inline uint32_t Channel8(float v) {
  const float p = v * 254.f;
  if (!(std::fabs(p) < 9223372036854775808.0f)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(p) & 0xff);
}
inline void Put(const PixelBuffer& pixels, int32_t x, int32_t y, float r, float g, float b) {
  const uint32_t word = 0xff000000u | Channel8(r) << 16 | Channel8(g) << 8 | Channel8(b);
  std::memcpy(pixels.data + static_cast<ptrdiff_t>(y) * pixels.stride + 4 * x, &word, 4);
}

// The loops around one pixel's code, which gets the pixel's column, row and seeds X and Y.
template <typename PixelCode>
inline void EachPixel(const PixelBuffer& pixels, RowRange rows, PixelCode code) {
  const float width = static_cast<float>(pixels.width);
  const float height = static_cast<float>(pixels.height);
  for (int32_t y = rows.begin; y < rows.end; ++y) {
    const float fy = static_cast<float>(y) / height;
    for (int32_t x = 0; x < pixels.width; ++x) code(x, y, static_cast<float>(x) / width, fy);
  }
}

inline const std::vector<Step> kMixedSteps = {
    {0, 2, 0, 1}, {1, 1, 2, 1}, {5, 1, 0, 3}, {6, 3, 1, 2}, {3, 2, 0, 4}, {2, 4, 1, 5},
    {0, 5, 0, 3}, {7, 3, 5, 1}, {8, 1, 0, 4}, {1, 4, 2, 4}, {5, 4, 4, 2}, {6, 2, 5, 5},
    {4, 5, 0, 3}, {2, 3, 1, 0}, {0, 0, 4, 1}, {7, 1, 0, 0},
};

inline void MixedByHand(const PixelBuffer& pixels, RowRange rows) {
  EachPixel(pixels, rows, [&pixels](int32_t x, int32_t y, float fx, float fy) {
    float r0x = fx, r0y = fy, r0z = 0.f;
    float r1x, r1y, r1z;
    const float r2x0 = fx, r2y0 = fy, r2z0 = 2.f / 6.f;
    float r3x, r3y, r3z, r4x, r4y, r4z, r5x, r5y, r5z;
    // projection r1 = r2 (r2 . r0)
    float p = (r2x0 * r0x + r2y0 * r0y) + r2z0 * r0z;
    r1x = r2x0 * p, r1y = r2y0 * p, r1z = r2z0 * p;
    // shift r1 = r1 + r2
    r1x = Wrap(r1x + r2x0), r1y = Wrap(r1y + r2y0), r1z = Wrap(r1z + r2z0);
    // multiply r3 = r1 r0
    r3x = r1x * r0x, r3y = r1y * r0y, r3z = r1z * r0z;
    // sine r2 = S(r3, r1)
    float r2x = Wave(r3x, r1x), r2y = Wave(r3y, r1y), r2z = Wave(r3z, r1z);
    // rotate r4 = (r2y, r2z, r2x)
    r4x = r2y, r4y = r2z, r4z = r2x;
    // shift back r5 = r4 - r1
    r5x = WrapBack(r4x - r1x), r5y = WrapBack(r4y - r1y), r5z = WrapBack(r4z - r1z);
    // projection r3 = r5 (r5 . r0)
    p = (r5x * r0x + r5y * r0y) + r5z * r0z;
    r3x = r5x * p, r3y = r5y * p, r3z = r5z * p;
    // conditional r1 = sum(r5) > 0.5 ? r3 : r5
    if ((r5x + r5y) + r5z > 0.5f) {
      r1x = r3x, r1y = r3y, r1z = r3z;
    } else {
      r1x = r5x, r1y = r5y, r1z = r5z;
    }
    // complement r4 = 1 - r1
    r4x = 1.f - r1x, r4y = 1.f - r1y, r4z = 1.f - r1z;
    // shift r4 = r4 + r2
    r4x = Wrap(r4x + r2x), r4y = Wrap(r4y + r2y), r4z = Wrap(r4z + r2z);
    // multiply r2 = r4 r4
    r2x = r4x * r4x, r2y = r4y * r4y, r2z = r4z * r4z;
    // sine r5 = S(r2, r5)
    r5x = Wave(r2x, r5x), r5y = Wave(r2y, r5y), r5z = Wave(r2z, r5z);
    // rotate back r3 = (r5z, r5x, r5y)
    r3x = r5z, r3y = r5x, r3z = r5y;
    // shift back r0 = r3 - r1
    r0x = WrapBack(r3x - r1x), r0y = WrapBack(r3y - r1y), r0z = WrapBack(r3z - r1z);
    // projection r1 = r0 (r0 . r4)
    p = (r0x * r4x + r0y * r4y) + r0z * r4z;
    r1x = r0x * p, r1y = r0y * p, r1z = r0z * p;
    // conditional r0 = sum(r0) > 0.5 ? r1 : r0
    if ((r0x + r0y) + r0z > 0.5f) r0x = r1x, r0y = r1y, r0z = r1z;
    Put(pixels, x, y, r0x, r0y, r0z);
  });
}

inline const std::vector<Step> kArithmeticSteps = {
    {0, 2, 0, 1}, {1, 1, 2, 1}, {5, 1, 0, 3}, {0, 3, 1, 2}, {8, 2, 0, 4},
    {1, 4, 3, 5}, {3, 5, 0, 5}, {2, 5, 1, 1}, {7, 1, 4, 3}, {5, 3, 5, 2},
    {1, 2, 0, 4}, {4, 4, 0, 1}, {2, 1, 3, 5}, {0, 5, 2, 3}, {8, 3, 0, 2},
    {1, 2, 5, 4}, {5, 4, 1, 3}, {7, 3, 2, 1}, {2, 1, 4, 5}, {1, 5, 3, 0},
};

inline void ArithmeticByHand(const PixelBuffer& pixels, RowRange rows) {
  EachPixel(pixels, rows, [&pixels](int32_t x, int32_t y, float fx, float fy) {
    const float r0x = fx, r0y = fy, r0z = 0.f;
    const float r2x0 = fx, r2y0 = fy, r2z0 = 2.f / 6.f;
    float r1x, r1y, r1z, r2x, r2y, r2z, r3x, r3y, r3z, r4x, r4y, r4z, r5x, r5y, r5z, t;
    // projection r1 = r2 (r2 . r0)
    float p = (r2x0 * r0x + r2y0 * r0y) + r2z0 * r0z;
    r1x = r2x0 * p, r1y = r2y0 * p, r1z = r2z0 * p;
    // shift r1 = r1 + r2
    r1x = Wrap(r1x + r2x0), r1y = Wrap(r1y + r2y0), r1z = Wrap(r1z + r2z0);
    // multiply r3 = r1 r0
    r3x = r1x * r0x, r3y = r1y * r0y, r3z = r1z * r0z;
    // projection r2 = r3 (r3 . r1)
    p = (r3x * r1x + r3y * r1y) + r3z * r1z;
    r2x = r3x * p, r2y = r3y * p, r2z = r3z * p;
    // complement r4 = 1 - r2
    r4x = 1.f - r2x, r4y = 1.f - r2y, r4z = 1.f - r2z;
    // shift r5 = r4 + r3
    r5x = Wrap(r4x + r3x), r5y = Wrap(r4y + r3y), r5z = Wrap(r4z + r3z);
    // rotate r5 in place: (r5y, r5z, r5y)
    r5x = r5y, r5y = r5z, r5z = r5x;
    // shift back r1 = r5 - r1
    r1x = WrapBack(r5x - r1x), r1y = WrapBack(r5y - r1y), r1z = WrapBack(r5z - r1z);
    // conditional r3 = sum(r4) > 0.5 ? r1 : r4
    t = (r4x + r4y) + r4z;
    r3x = t > 0.5f ? r1x : r4x, r3y = t > 0.5f ? r1y : r4y, r3z = t > 0.5f ? r1z : r4z;
    // multiply r2 = r3 r5
    r2x = r3x * r5x, r2y = r3y * r5y, r2z = r3z * r5z;
    // shift r4 = r2 + r0
    r4x = Wrap(r2x + r0x), r4y = Wrap(r2y + r0y), r4z = Wrap(r2z + r0z);
    // rotate back r1 = (r4z, r4x, r4y)
    r1x = r4z, r1y = r4x, r1z = r4y;
    // shift back r5 = r1 - r3
    r5x = WrapBack(r1x - r3x), r5y = WrapBack(r1y - r3y), r5z = WrapBack(r1z - r3z);
    // projection r3 = r5 (r5 . r2)
    p = (r5x * r2x + r5y * r2y) + r5z * r2z;
    r3x = r5x * p, r3y = r5y * p, r3z = r5z * p;
    // complement r2 = 1 - r3
    r2x = 1.f - r3x, r2y = 1.f - r3y, r2z = 1.f - r3z;
    // shift r4 = r2 + r5
    r4x = Wrap(r2x + r5x), r4y = Wrap(r2y + r5y), r4z = Wrap(r2z + r5z);
    // multiply r3 = r4 r1
    r3x = r4x * r1x, r3y = r4y * r1y, r3z = r4z * r1z;
    // conditional r1 = sum(r2) > 0.5 ? r3 : r2
    t = (r2x + r2y) + r2z;
    r1x = t > 0.5f ? r3x : r2x, r1y = t > 0.5f ? r3y : r2y, r1z = t > 0.5f ? r3z : r2z;
    // shift back r5 = r1 - r4
    r5x = WrapBack(r1x - r4x), r5y = WrapBack(r1y - r4y), r5z = WrapBack(r1z - r4z);
    // shift r0 = r5 + r3
    Put(pixels, x, y, Wrap(r5x + r3x), Wrap(r5y + r3y), Wrap(r5z + r3z));
  });
}

inline const std::vector<Step> kSineSteps = {
    {0, 2, 0, 1}, {6, 1, 2, 2}, {6, 2, 1, 0}, {6, 0, 2, 1},
    {6, 1, 0, 2}, {6, 2, 1, 0}, {6, 0, 2, 1}, {6, 1, 0, 0},
};

inline void SineByHand(const PixelBuffer& pixels, RowRange rows) {
  EachPixel(pixels, rows, [&pixels](int32_t x, int32_t y, float fx, float fy) {
    float r0x = fx, r0y = fy, r0z = 0.f;
    float r2x = fx, r2y = fy, r2z = 2.f / 3.f;
    // projection r1 = r2 (r2 . r0)
    const float p = (r2x * r0x + r2y * r0y) + r2z * r0z;
    float r1x = r2x * p, r1y = r2y * p, r1z = r2z * p;
    r2x = Wave(r1x, r2x), r2y = Wave(r1y, r2y), r2z = Wave(r1z, r2z);
    r0x = Wave(r2x, r1x), r0y = Wave(r2y, r1y), r0z = Wave(r2z, r1z);
    r1x = Wave(r0x, r2x), r1y = Wave(r0y, r2y), r1z = Wave(r0z, r2z);
    r2x = Wave(r1x, r0x), r2y = Wave(r1y, r0y), r2z = Wave(r1z, r0z);
    r0x = Wave(r2x, r1x), r0y = Wave(r2y, r1y), r0z = Wave(r2z, r1z);
    r1x = Wave(r0x, r2x), r1y = Wave(r0y, r2y), r1z = Wave(r0z, r2z);
    Put(pixels, x, y, Wave(r1x, r0x), Wave(r1y, r0y), Wave(r1z, r0z));
  });
}

inline const BenchFormula kFormulas[] = {
    {"mixed", 6, kMixedSteps, &MixedByHand},
    {"arithmetic", 6, kArithmeticSteps, &ArithmeticByHand},
    {"sine", 3, kSineSteps, &SineByHand},
};

}  // namespace bench
}  // namespace vormalin

#endif  // BENCH_FORMULAS_H_
