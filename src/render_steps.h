// The formula's vocabulary, shared by the compiler, the worker and the per-pixel loop: registers,
// the kinds of step and their arithmetic, the pixel format, and the view of the formula's arrays.
//
// Bit-exactness: every float operation rounds to float (the build uses SSE arithmetic and no
// contraction on both processors), and only the sine of kind 6 and its scaling are done in double,
// so the x86-32 and x86-64 builds give the same bytes for every pixel.
#ifndef VORMALIN_SRC_RENDER_STEPS_H_
#define VORMALIN_SRC_RENDER_STEPS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vormalin {

// One register: three single-precision components. Register 0 gives the pixel's colour.
struct Register {
  float c[3] = {0.f, 0.f, 0.f};
};

// The kind of a step, the value of its transform_ entry. Any other value, negative ones too, is a
// step that does nothing. Kinds 3, 4 and 8 read no control register.
enum class TransformKind : int32_t {
  kProjection = 0,
  kShift = 1,
  kShiftBack = 2,
  kRotate = 3,
  kRotateBack = 4,
  kMultiply = 5,
  kSine = 6,
  kConditional = 7,
  kComplement = 8,
};

constexpr uint32_t kLastTransformKind = 8;

// True for the kinds that read their control register.
inline bool ReadsControl(int32_t kind) {
  return kind != static_cast<int32_t>(TransformKind::kRotate) &&
         kind != static_cast<int32_t>(TransformKind::kRotateBack) &&
         kind != static_cast<int32_t>(TransformKind::kComplement);
}

// One colour channel from one component: v * 254 toward zero, modulo 256; a product that is not a
// number, infinite or of magnitude 2^63 or more gives 0.
uint32_t Channel(float v);

// The pixel word of a colour register: alpha 255, then red, green, blue from components 0, 1, 2.
uint32_t PixelWord(const Register& colour);

// Applies one step. d may be the same register as s or c; the writes happen in the order that
// makes the rotations' results with coinciding registers what they are.
void ApplyStep(int32_t kind, const Register& s, const Register& c, Register& d);

// Pixel memory as the renderer sees it: 32-bit words, little-endian (bytes blue, green, red,
// alpha); column x of row y at byte y * stride + 4 * x; stride >= 4 * width.
struct PixelBuffer {
  uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
};

// The formula as the renderer runs it: steps[j] of each array, for j below steps. The arrays need
// only be as long as steps.
struct FormulaView {
  const int32_t* transform = nullptr;
  const int32_t* source = nullptr;
  const int32_t* control = nullptr;
  const int32_t* dest = nullptr;
  size_t steps = 0;
  int32_t num_registers = 0;
};

// A view of the four arrays running the steps up to the last write of register 0. False, when an
// array is too short for those steps: a formula the renderer cannot run.
bool ViewFormula(const std::vector<int32_t>& transform, const std::vector<int32_t>& source,
                 const std::vector<int32_t>& control, const std::vector<int32_t>& dest,
                 int32_t num_registers, FormulaView* view);

// The steps that run at every pixel: up to and including the last one that writes register 0,
// none when no step does.
size_t StepsToRun(const int32_t* dest, size_t count);

// The renderer's limits: at least one register, and every step that runs names registers in range
// (its control only if its kind reads one). The render loops index registers without a test, so a
// formula is checked once, and one outside the limits renders nothing.
bool FormulaFits(const FormulaView& formula);

// Rows [begin, end) of an image.
struct RowRange {
  int32_t begin = 0;
  int32_t end = 0;
};

// Renders rows [rows.begin, rows.end) by the per-pixel loop: each pixel's registers seeded and
// every step dispatched on its kind, pixel after pixel. Reads *stop before every row and ends at
// once when it is true; leaves the rows untouched if the formula does not fit. The reference for
// the step-major loop, and its fallback, as it needs only the registers.
void RenderRowsPlain(const PixelBuffer& pixels, RowRange rows, const FormulaView& formula,
                     const bool* stop);

}  // namespace vormalin

#endif  // VORMALIN_SRC_RENDER_STEPS_H_
