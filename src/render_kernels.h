// The vector kernels of the step-major renderer: one set per instruction-set level, chosen at run
// time. Every set gives the same bits as the per-pixel arithmetic: IEEE single- and
// double-precision operations round alike at any vector width, no set fuses a multiply with an add,
// and the sine keeps the C library's result (src/exact_sine.h).
#ifndef VORMALIN_SRC_RENDER_KERNELS_H_
#define VORMALIN_SRC_RENDER_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace vormalin {

enum class KernelSet { kSse2, kAvx2, kAvx512 };

constexpr KernelSet kAllKernelSets[] = {KernelSet::kSse2, KernelSet::kAvx2, KernelSet::kAvx512};

const char* KernelSetName(KernelSet set);

// True when the processor and the system (its saving of the wide registers) support the set. SSE2
// is the build's baseline on both processors.
bool KernelSetSupported(KernelSet set);

// The widest supported set.
KernelSet BestKernelSet();

// The environment variable that names the set the renderer uses: sse2, avx2 or avx512.
constexpr const char kKernelSetVariable[] = "VORMALIN_KERNELS";

// The set that the variable asks for, as a name of KernelSetName, or null when it is unset or
// empty; found is set when the name is one of the sets.
const char* RequestedKernelSet(KernelSet* set, bool* found);

// The set the renderer uses, chosen once per process: the one the variable names, or the widest
// supported when it is unset. A name that is no set, or a set the processor lacks, is reported on
// standard error once and the widest supported set is used: a plug-in must still draw.
KernelSet ChosenKernelSet();

// The widest vector of any set, in floats: tiles are multiples of it, arrays aligned to it.
constexpr size_t kMaxVectorFloats = 16;
constexpr size_t kVectorAlignment = 4 * kMaxVectorFloats;

// One operation of the per-tile program, on arrays of one value per pixel of the tile ("slots").
enum class OpCode : uint32_t {
  kColumn,      // out = (x0 + i) / width, the seed X
  kBroadcast,   // out = uniforms[in[0]] at every pixel
  kMultiply,    // in0 * in1
  kShift,       // in0 + in1, less 1 if that is 1 or more
  kShiftBack,   // in0 - in1, plus 1 if that is 0 or less
  kComplement,  // 1 - in0
  kSine,        // 0.5 sin((20 in0) in1) + 0.5, the sine in double
  kDot,         // (in0 in3 + in1 in4) + in2 in5
  kSum,         // (in0 + in1) + in2
  kSelect,      // in0 > 0.5 ? in1 : in2, bit for bit
};

struct PixelOp {
  OpCode code;
  uint32_t out;
  uint32_t in[6];
};

// One tile of a row: the ops over count pixels from column x0, then the pixel words of the colour
// slots. count is a multiple of kMaxVectorFloats and at most slot_floats; lanes beyond the image's
// width are computed and never stored.
struct TileJob {
  const PixelOp* ops = nullptr;
  size_t op_count = 0;
  float* slots = nullptr;  // slot k at slots + k * slot_floats, aligned to kVectorAlignment
  size_t slot_floats = 0;
  const float* uniforms = nullptr;
  uint32_t colour[3] = {0, 0, 0};  // the slots of register 0's components
  uint32_t* words = nullptr;       // count words, aligned to kVectorAlignment
  int32_t x0 = 0;
  float width = 0.f;
  size_t count = 0;
};

struct Kernels {
  void (*run_tile)(const TileJob& job);
  // out[i] = SineStep(a[i]) for i < n (n a multiple of kMaxVectorFloats, both arrays aligned to
  // kVectorAlignment); answers how many lanes needed the C library's sin.
  size_t (*sine_step)(const float* a, float* out, size_t n);
};

// The kernels of a supported set.
const Kernels& KernelsFor(KernelSet set);

}  // namespace vormalin

#endif  // VORMALIN_SRC_RENDER_KERNELS_H_
