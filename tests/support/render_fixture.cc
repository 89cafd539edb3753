/*
 * Gives the renderer tests formulas, surfaces to draw on and expected pixels. A Formula's steps
 * are split into parallel arrays, viewed as the renderer wants them, and drawn into a Canvas whose
 * bytes start as kFill, so that whatever stays unwritten shows. EmbeddedInstance offers the same
 * within a loaded module, by setting the instance's fields through InstanceProbe. ReferencePixel
 * evaluates a formula without calling the renderer, and RandomFormula repeats the same steps for
 * the same arguments.
 */
#include "tests/support/render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/module.h"
#include "src/render_kernels.h"
#include "tests/support/instance_probe.h"

namespace vormalin {

bool operator==(const Step& a, const Step& b) {
  return a.kind == b.kind && a.source == b.source && a.control == b.control && a.dest == b.dest;
}

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << "(" << step.kind << ", " << step.source << ", " << step.control << ", " << step.dest
             << ")";
}

namespace {

// A run under a kernel set that the processor lacks would test another set (the renderer falls
// back to the widest it has), so it tests nothing and says so; a name that is no set is a mistake
// in the run.
class KernelSetEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    KernelSet set = KernelSet::kSse2;
    bool found = false;
    const char* name = RequestedKernelSet(&set, &found);
    // A null name means that no set was asked for; the initial value of set is never used, as set
    // is read only once found is true.
    if (!name) return;
    if (!found) {
      ADD_FAILURE() << kKernelSetVariable << "=" << name << " names no kernel set";
      return;
    }
    if (!KernelSetSupported(set)) GTEST_SKIP() << "the processor lacks the kernel set " << name;
  }
};

::testing::Environment* const g_kernel_set_environment =
    ::testing::AddGlobalTestEnvironment(new KernelSetEnvironment);

}  // namespace

namespace {

std::vector<int32_t> Column(const std::vector<Step>& steps, int32_t Step::*field) {
  std::vector<int32_t> values;
  for (const Step& step : steps) values.push_back(step.*field);
  return values;
}

}  // namespace

std::vector<int32_t> Formula::Transform() const { return Column(steps, &Step::kind); }
std::vector<int32_t> Formula::Source() const { return Column(steps, &Step::source); }
std::vector<int32_t> Formula::Control() const { return Column(steps, &Step::control); }
std::vector<int32_t> Formula::Dest() const { return Column(steps, &Step::dest); }

FormulaArrays::FormulaArrays(const Formula& formula)
    : transform(formula.Transform()),
      source(formula.Source()),
      control(formula.Control()),
      dest(formula.Dest()),
      num_registers(formula.num_registers) {}

FormulaView FormulaArrays::View() const {
  FormulaView view;
  ViewFormula(transform, source, control, dest, num_registers, &view);
  return view;
}

// bytes_ is sized from stride_, so stride_ has to be declared ahead of it. A width of 33 with 144
// bytes of padding gives a stride of 276.
Canvas::Canvas(int32_t width, int32_t height, int32_t row_padding)
    : width_(width),
      height_(height),
      stride_(4 * width + row_padding),
      bytes_(static_cast<size_t>(stride_) * height, kFill) {}

PixelBuffer Canvas::buffer() {
  PixelBuffer pixels;
  pixels.data = bytes_.data();
  pixels.width = width_;
  pixels.height = height_;
  pixels.stride = stride_;
  return pixels;
}

const uint8_t* Canvas::PixelBytes(int32_t x, int32_t y) const {
  return bytes_.data() + static_cast<size_t>(y) * stride_ + 4 * static_cast<size_t>(x);
}

// Assembled by shifts, so the value is the same for either byte order of the processor: bytes 00
// 19 3f ff read as 0xff3f1900.
uint32_t Canvas::Pixel(int32_t x, int32_t y) const {
  const uint8_t* p = PixelBytes(x, y);
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

bool Canvas::RowUntouched(int32_t y) const {
  const uint8_t* row = bytes_.data() + static_cast<size_t>(y) * stride_;
  for (int32_t i = 0; i < stride_; ++i) {
    if (row[i] != kFill) return false;
  }
  return true;
}

void RenderWhole(Canvas& canvas, const Formula& formula) {
  const FormulaArrays arrays(formula);
  const bool stop = false;
  PixelBuffer pixels = canvas.buffer();
  RowRange all;
  all.end = pixels.height;
  RenderRows(pixels, all, arrays.View(), &stop);
}

// Fresh images get the same fill byte as a Canvas, so unwritten bytes look alike in both. The
// module must be loaded before Embed, and the instance can be found only after it.
EmbeddedInstance::EmbeddedInstance(browser::Options options) {
  options.uncleared_image_byte = Canvas::kFill;
  browser_.reset(new browser::Browser(options));
  if (browser_->LoadModule() != PP_OK) throw std::runtime_error("module did not load");
  handle_ = browser_->Embed();
  instance_ = InstanceProbe::Find(handle_);
  if (!instance_) throw std::runtime_error("no VormalinInstance");
}

EmbeddedInstance::~EmbeddedInstance() = default;

void EmbeddedInstance::MakeImage(int32_t width, int32_t height) {
  InstanceProbe::image(*instance_)
      .reset(new pp::ImageData(instance_, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(width, height),
                               /*init_to_zero=*/false));
  if (!InstanceProbe::image(*instance_)->data()) throw std::runtime_error("image refused");
}

void EmbeddedInstance::Load(const Formula& formula) {
  InstanceProbe::num_registers(*instance_) = formula.num_registers;
  InstanceProbe::transform(*instance_) = formula.Transform();
  InstanceProbe::source(*instance_) = formula.Source();
  InstanceProbe::control(*instance_) = formula.Control();
  InstanceProbe::dest(*instance_) = formula.Dest();
}

void EmbeddedInstance::FillImage() {
  const pp::ImageData& image = *InstanceProbe::image(*instance_);
  std::memset(image.data(), Canvas::kFill,
              static_cast<size_t>(image.stride()) * image.size().height());
}

int32_t EmbeddedInstance::stride() { return InstanceProbe::image(*instance_)->stride(); }

std::vector<uint8_t> EmbeddedInstance::ImageBytes() {
  const pp::ImageData& image = *InstanceProbe::image(*instance_);
  const uint8_t* data = static_cast<const uint8_t*>(image.data());
  return std::vector<uint8_t>(data,
                              data + static_cast<size_t>(image.stride()) * image.size().height());
}

namespace {

uint32_t ReferenceChannel(float component) {
  const float product = component * 254.0f;
  // Tested before the cast, because converting a NaN or a float beyond the int64_t range is
  // undefined.
  if (std::isnan(product) || std::isinf(product) || std::fabs(product) >= std::ldexp(1.0f, 63))
    return 0;
  const int64_t whole = static_cast<int64_t>(std::trunc(product));
  // The % operator keeps the sign: -0.5 gives -127, and adding 256 makes it 129. 1.5 gives 381,
  // then 125.
  return static_cast<uint32_t>(((whole % 256) + 256) % 256);
}

}  // namespace

// Runs the steps in order, also those after the last write of register 0, so their registers have
// to exist here too, and num_registers must be at least 1.
uint32_t ReferencePixel(const Formula& formula, int32_t x, int32_t y, int32_t width,
                        int32_t height) {
  const int32_t n = formula.num_registers;
  std::vector<std::vector<float>> r(n, std::vector<float>(3));
  for (int32_t i = 0; i < n; ++i) {
    r[i][0] = static_cast<float>(x) / static_cast<float>(width);
    r[i][1] = static_cast<float>(y) / static_cast<float>(height);
    r[i][2] = static_cast<float>(i) / static_cast<float>(n);
  }
  for (const Step& step : formula.steps) {
    std::vector<float>& d = r[step.dest];
    const int32_t s = step.source;
    const int32_t c = step.control;
    switch (step.kind) {
      case 0: {
        // Summed left to right, rounded to single after each addition. Source (0.8, 0.4, 0.5) and
        // control (0.8, 0.4, 0) give p = 0.8 and the result (0.64, 0.32, 0.4).
        float p = r[s][0] * r[c][0];
        p = p + r[s][1] * r[c][1];
        p = p + r[s][2] * r[c][2];
        const std::vector<float> src = r[s];
        d = {src[0] * p, src[1] * p, src[2] * p};
        break;
      }
      case 1:
      case 2: {
        const std::vector<float> a = r[s], b = r[c];
        for (int k = 0; k < 3; ++k) {
          float v = step.kind == 1 ? a[k] + b[k] : a[k] - b[k];
          // Wraps once, not modulo 1: a sum of 1.5 becomes 0.5, but 2.5 becomes 1.5. A difference
          // of exactly 0 becomes 1. NaN fails both comparisons and passes through.
          if (step.kind == 1 && v >= 1.0f) v = v - 1.0f;
          if (step.kind == 2 && v <= 0.0f) v = v + 1.0f;
          d[k] = v;
        }
        break;
      }
      case 3:  // each read after the write before it
        // With source and dest the same, (0.25, 0.2, 0) ends as (0.2, 0, 0.2): the last read sees
        // the new component 0. Copying the source first would change that result.
        d[0] = r[s][1];
        d[1] = r[s][2];
        d[2] = r[s][0];
        break;
      case 4:
        d[0] = r[s][2];
        d[1] = r[s][0];
        d[2] = r[s][1];
        break;
      case 5: {
        const std::vector<float> a = r[s], b = r[c];
        d = {a[0] * b[0], a[1] * b[1], a[2] * b[2]};
        break;
      }
      case 6: {
        const std::vector<float> a = r[s], b = r[c];
        for (int k = 0; k < 3; ++k) {
          // The grouping fixes the rounding, and the sine is taken in double before the one
          // conversion back. For a = b = 0.25 the argument is 1.25 and the result about 0.974,
          // channel 247.
          const float arg = (20.0f * a[k]) * b[k];
          const double wave = std::sin(double{arg});
          d[k] = static_cast<float>(wave * 0.5 + 0.5);
        }
        break;
      }
      case 7: {
        // Only a sum strictly above 0.5 picks the source: control (0.4, 0.2, 0) gives 0.6 and
        // does, while (0.25, 0.2, 0) gives 0.45 and is copied itself.
        const float t = (r[c][0] + r[c][1]) + r[c][2];
        d = t > 0.5f ? std::vector<float>(r[s]) : std::vector<float>(r[c]);
        break;
      }
      case 8: {
        const std::vector<float> a = r[s];
        d = {1.0f - a[0], 1.0f - a[1], 1.0f - a[2]};
        break;
      }
      default:
        break;
    }
  }
  return 0xff000000u | ReferenceChannel(r[0][0]) << 16 | ReferenceChannel(r[0][1]) << 8 |
         ReferenceChannel(r[0][2]);
}

Formula RandomFormula(uint32_t seed, int32_t num_registers, int32_t steps) {
  // The golden checksums of random formulas rest on this exact sequence, so changing a constant or
  // the order of the draws changes those pictures.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state](uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  Formula formula;
  formula.num_registers = num_registers;
  for (int32_t j = 0; j < steps; ++j) {
    Step step;
    const uint32_t roll = next(20);
    // Rolls 0 to 17 cover the kinds 0 to 8 twice over; 18 and 19 give the unknown kinds 9 and -1,
    // which must change nothing.
    step.kind = roll < 18 ? static_cast<int32_t>(roll % 9) : (roll == 18 ? 9 : -1);
    const auto reg = [&] {
      return static_cast<int32_t>(next(static_cast<uint32_t>(num_registers)));
    };
    step.source = reg();
    step.control = reg();
    step.dest = next(3) == 0 ? 0 : reg();
    formula.steps.push_back(step);
  }
  return formula;
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (uint8_t byte : bytes) {
    // The byte goes in before the multiplication, which wraps modulo 2^64, so the order of the
    // bytes counts.
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace vormalin
