// The formula's vocabulary: the steps' arithmetic, the formula's checks and the per-pixel loop.
#include "src/render_steps.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "src/exact_sine.h"

namespace vormalin {

namespace {

// 2^63, exactly representable as a float: the first magnitude that no int64_t holds.
constexpr float kInt64Limit = 9223372036854775808.0f;

bool InRange(int32_t reg, int32_t num_registers) {
  // One unsigned comparison covers both ends: a negative index such as -1 becomes 4294967295 and
  // fails. This holds only for a positive register count, which FormulaFits tests first.
  return static_cast<uint32_t>(reg) < static_cast<uint32_t>(num_registers);
}

// The inner loop: one pixel, registers already seeded. Registers that a step does not read may
// hold any number, so they are never indexed.
void RunSteps(const FormulaView& f, Register* registers) {
  for (size_t j = 0; j < f.steps; ++j) {
    const int32_t kind = f.transform[j];
    // Must come before any indexing, because FormulaFits skips these steps too and leaves their
    // register numbers unchecked.
    if (static_cast<uint32_t>(kind) > kLastTransformKind) continue;
    const Register& s = registers[f.source[j]];
    const Register& c = ReadsControl(kind) ? registers[f.control[j]] : s;
    ApplyStep(kind, s, c, registers[f.dest[j]]);
  }
}

}  // namespace

bool FormulaFits(const FormulaView& f) {
  // Register 0 is read for the colour and the seeds divide by the count, so zero registers cannot
  // be rendered.
  if (f.num_registers < 1) return false;
  for (size_t j = 0; j < f.steps; ++j) {
    if (static_cast<uint32_t>(f.transform[j]) > kLastTransformKind) continue;
    if (!InRange(f.dest[j], f.num_registers) || !InRange(f.source[j], f.num_registers))
      return false;
    if (ReadsControl(f.transform[j]) && !InRange(f.control[j], f.num_registers)) return false;
  }
  return true;
}

uint32_t Channel(float v) {
  const float p = v * 254.f;
  // Written so that NaN fails the test too.
  if (!(std::fabs(p) < kInt64Limit)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(p) & 0xff);
}

uint32_t PixelWord(const Register& colour) {
  return 0xff000000u | Channel(colour.c[0]) << 16 | Channel(colour.c[1]) << 8 |
         Channel(colour.c[2]);
}

void ApplyStep(int32_t kind, const Register& s, const Register& c, Register& d) {
  switch (static_cast<TransformKind>(kind)) {
    case TransformKind::kProjection: {
      // Summed in full before d is written, since d may be s or c. The grouping matches kDot in
      // EvaluateOp; another one could round differently and change bytes.
      const float p = (s.c[0] * c.c[0] + s.c[1] * c.c[1]) + s.c[2] * c.c[2];
      for (int k = 0; k < 3; ++k) d.c[k] = s.c[k] * p;
      break;
    }
    case TransformKind::kShift:
      for (int k = 0; k < 3; ++k) {
        float v = s.c[k] + c.c[k];
        // Wraps once at most: 0.75 + 0.5 gives 0.25, but a sum of 2.5 stays at 1.5.
        if (v >= 1.f) v -= 1.f;
        d.c[k] = v;
      }
      break;
    case TransformKind::kShiftBack:
      for (int k = 0; k < 3; ++k) {
        float v = s.c[k] - c.c[k];
        // Zero wraps as well, so equal components give 1, not 0.
        if (v <= 0.f) v += 1.f;
        d.c[k] = v;
      }
      break;
    // The rotations read the source after each write, so a source that is also the destination
    // sees its own new components.
    case TransformKind::kRotate:
      // With s and d the same register, (1, 2, 3) becomes (2, 3, 2) here, and (3, 3, 3) in
      // kRotateBack.
      d.c[0] = s.c[1];
      d.c[1] = s.c[2];
      d.c[2] = s.c[0];
      break;
    case TransformKind::kRotateBack:
      d.c[0] = s.c[2];
      d.c[1] = s.c[0];
      d.c[2] = s.c[1];
      break;
    case TransformKind::kMultiply:
      for (int k = 0; k < 3; ++k) d.c[k] = s.c[k] * c.c[k];
      break;
    case TransformKind::kSine:
      for (int k = 0; k < 3; ++k) d.c[k] = SineStep((20.f * s.c[k]) * c.c[k]);
      break;
    case TransformKind::kConditional: {
      const float t = (c.c[0] + c.c[1]) + c.c[2];
      // A NaN sum fails the comparison and selects the control.
      d = t > 0.5f ? s : c;
      break;
    }
    case TransformKind::kComplement:
      for (int k = 0; k < 3; ++k) d.c[k] = 1.f - s.c[k];
      break;
  }
}

// Scans from the end: for dest {0, 2, 0, 1} it returns 3, dropping the last step, which cannot
// affect register 0.
size_t StepsToRun(const int32_t* dest, size_t count) {
  for (size_t j = count; j > 0; --j) {
    if (dest[j - 1] == 0) return j;
  }
  return 0;
}

void RenderRowsPlain(const PixelBuffer& pixels, RowRange rows, const FormulaView& formula,
                     const bool* stop) {
  if (rows.begin >= rows.end || !FormulaFits(formula)) return;
  const int32_t n = formula.num_registers;
  // Allocated once and reused for every pixel; nothrow turns a failed allocation into a null
  // pointer, tested below.
  std::unique_ptr<Register[]> registers(new (std::nothrow) Register[n]);
  std::unique_ptr<float[]> levels(new (std::nothrow) float[n]);
  if (!registers || !levels) return;
  for (int32_t i = 0; i < n; ++i) levels[i] = static_cast<float>(i) / static_cast<float>(n);

  const float width = static_cast<float>(pixels.width);
  const float height = static_cast<float>(pixels.height);
  for (int32_t y = rows.begin; y < rows.end; ++y) {
    // The destructor sets the flag; it is read afresh for every row.
    if (*static_cast<const volatile bool*>(stop)) return;
    const float fy = static_cast<float>(y) / height;
    uint8_t* row = pixels.data + static_cast<ptrdiff_t>(y) * pixels.stride;
    for (int32_t x = 0; x < pixels.width; ++x) {
      const float fx = static_cast<float>(x) / width;
      // Steps overwrite registers, so each pixel needs fresh seeds.
      for (int32_t i = 0; i < n; ++i) {
        registers[i].c[0] = fx;
        registers[i].c[1] = fy;
        registers[i].c[2] = levels[i];
      }
      RunSteps(formula, registers.get());
      const uint32_t word = PixelWord(registers[0]);
      std::memcpy(row + 4 * static_cast<ptrdiff_t>(x), &word, sizeof word);
    }
  }
}

bool ViewFormula(const std::vector<int32_t>& transform, const std::vector<int32_t>& source,
                 const std::vector<int32_t>& control, const std::vector<int32_t>& dest,
                 int32_t num_registers, FormulaView* view) {
  // The view borrows the vectors' storage, so they must outlive it and not reallocate. The step
  // count comes from dest, which is therefore long enough; only the other three are measured.
  // Register numbers are left to FormulaFits.
  view->steps = StepsToRun(dest.data(), dest.size());
  view->transform = transform.data();
  view->source = source.data();
  view->control = control.data();
  view->dest = dest.data();
  view->num_registers = num_registers;
  return transform.size() >= view->steps && source.size() >= view->steps &&
         control.size() >= view->steps;
}

}  // namespace vormalin
