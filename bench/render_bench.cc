// Render throughput: the step-major renderer against the per-pixel interpreter and against each
// formula written out by hand as straight-line code, on three formulas, two sizes and several
// thread counts, with the ratios printed at the end of the run.
//
//   render_bench                  everything (a few minutes)
//   render_bench --benchmark_repetitions=3    the table from each case's median
//   render_bench --check          only that every way of rendering gives the same bytes
//   render_bench --benchmark_filter=... and the other Google Benchmark flags
//   VORMALIN_KERNELS=sse2 render_bench ...   "step-major" with that kernel set (sse2, avx2, avx512)
//
// Before timing anything, every way of rendering each formula, with every supported kernel set,
// must give the same bytes; the run stops otherwise.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "src/render_program.h"
#include "src/render_worker.h"

namespace vormalin {
namespace {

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

const std::vector<Step> kMixedSteps = {
    {0, 2, 0, 1}, {1, 1, 2, 1}, {5, 1, 0, 3}, {6, 3, 1, 2}, {3, 2, 0, 4}, {2, 4, 1, 5},
    {0, 5, 0, 3}, {7, 3, 5, 1}, {8, 1, 0, 4}, {1, 4, 2, 4}, {5, 4, 4, 2}, {6, 2, 5, 5},
    {4, 5, 0, 3}, {2, 3, 1, 0}, {0, 0, 4, 1}, {7, 1, 0, 0},
};

void MixedByHand(const PixelBuffer& pixels, RowRange rows) {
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

const std::vector<Step> kArithmeticSteps = {
    {0, 2, 0, 1}, {1, 1, 2, 1}, {5, 1, 0, 3}, {0, 3, 1, 2}, {8, 2, 0, 4},
    {1, 4, 3, 5}, {3, 5, 0, 5}, {2, 5, 1, 1}, {7, 1, 4, 3}, {5, 3, 5, 2},
    {1, 2, 0, 4}, {4, 4, 0, 1}, {2, 1, 3, 5}, {0, 5, 2, 3}, {8, 3, 0, 2},
    {1, 2, 5, 4}, {5, 4, 1, 3}, {7, 3, 2, 1}, {2, 1, 4, 5}, {1, 5, 3, 0},
};

void ArithmeticByHand(const PixelBuffer& pixels, RowRange rows) {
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

const std::vector<Step> kSineSteps = {
    {0, 2, 0, 1}, {6, 1, 2, 2}, {6, 2, 1, 0}, {6, 0, 2, 1},
    {6, 1, 0, 2}, {6, 2, 1, 0}, {6, 0, 2, 1}, {6, 1, 0, 0},
};

void SineByHand(const PixelBuffer& pixels, RowRange rows) {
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

const BenchFormula kFormulas[] = {
    {"mixed", 6, kMixedSteps, &MixedByHand},
    {"arithmetic", 6, kArithmeticSteps, &ArithmeticByHand},
    {"sine", 3, kSineSteps, &SineByHand},
};

// --- The ways of rendering, each over one band.

struct FormulaArrays {
  explicit FormulaArrays(const BenchFormula& f) : num_registers(f.num_registers) {
    for (const Step& s : f.steps) {
      transform.push_back(s.kind);
      source.push_back(s.source);
      control.push_back(s.control);
      dest.push_back(s.dest);
    }
  }
  FormulaView View() const {
    FormulaView view;
    ViewFormula(transform, source, control, dest, num_registers, &view);
    return view;
  }
  std::vector<int32_t> transform, source, control, dest;
  int32_t num_registers;
};

enum class Way { kStepMajor, kPerPixel, kByHand };
const char* const kWayNames[] = {"step-major", "per-pixel", "by-hand"};

// The step-major way with the renderer's kernel set (ChosenKernelSet) is "step-major"; with the
// others, the set's name follows.
std::string WayName(Way way, KernelSet set) {
  std::string name = kWayNames[static_cast<int>(way)];
  if (way == Way::kStepMajor && set != ChosenKernelSet())
    name += std::string("-") + KernelSetName(set);
  return name;
}

struct Band {
  const BenchFormula* formula;
  const FormulaView* view;
  PixelBuffer pixels;
  RowRange rows;
  Way way;
  KernelSet set;
};

const bool kNoStop = false;

void RenderBand(const Band& band) {
  switch (band.way) {
    case Way::kStepMajor:
      RenderRowsWith(band.set, band.pixels, band.rows, *band.view, &kNoStop);
      break;
    case Way::kPerPixel:
      RenderRowsPlain(band.pixels, band.rows, *band.view, &kNoStop);
      break;
    case Way::kByHand:
      band.formula->by_hand(band.pixels, band.rows);
      break;
  }
}

void* RenderBandThread(void* band) {
  RenderBand(*static_cast<const Band*>(band));
  return nullptr;
}

// One pass as the render pass makes it: a thread per band, started for the pass and joined.
void RenderImage(const BenchFormula& formula, const FormulaView& view, const PixelBuffer& pixels,
                 Way way, KernelSet set, int threads) {
  std::vector<Band> bands(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    bands[i] = {&formula, &view, pixels, BandRows(pixels.height, threads, i), way, set};
  }
  if (threads == 1) {
    RenderBand(bands[0]);
    return;
  }
  std::vector<pthread_t> handles(bands.size());
  for (size_t i = 0; i < bands.size(); ++i)
    pthread_create(&handles[i], nullptr, &RenderBandThread, &bands[i]);
  for (pthread_t handle : handles) pthread_join(handle, nullptr);
}

struct Image {
  Image(int32_t width, int32_t height, int32_t padding = 0)
      : bytes(static_cast<size_t>(4 * width + padding) * height, 0xa5) {
    pixels.data = bytes.data();
    pixels.width = width;
    pixels.height = height;
    pixels.stride = 4 * width + padding;
  }
  std::vector<uint8_t> bytes;
  PixelBuffer pixels;
};

// Every way and every supported kernel set gives the per-pixel interpreter's bytes.
bool CheckAgreement() {
  bool same = true;
  for (const BenchFormula& formula : kFormulas) {
    const FormulaArrays arrays(formula);
    const FormulaView view = arrays.View();
    Image expected(203, 60, 12);
    RenderImage(formula, view, expected.pixels, Way::kPerPixel, KernelSet::kSse2, 1);
    const auto compare = [&](Way way, KernelSet set, int threads) {
      Image image(203, 60, 12);
      RenderImage(formula, view, image.pixels, way, set, threads);
      if (image.bytes == expected.bytes) return;
      std::fprintf(stderr, "%s: %s (%s, %d threads) differs from the per-pixel interpreter\n",
                   formula.name, kWayNames[static_cast<int>(way)], KernelSetName(set), threads);
      same = false;
    };
    compare(Way::kByHand, KernelSet::kSse2, 1);
    for (KernelSet set : kAllKernelSets) {
      if (KernelSetSupported(set)) compare(Way::kStepMajor, set, 3);
    }
  }
  return same;
}

// --- Timing and the table of ratios.

struct Size {
  int32_t width, height;
};
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};

std::string CaseName(const BenchFormula& f, Size size, int threads, Way way,
                     KernelSet set = ChosenKernelSet()) {
  return std::string(f.name) + "/" + std::to_string(size.width) + "x" +
         std::to_string(size.height) + "/threads:" + std::to_string(threads) + "/" +
         WayName(way, set);
}

void Register(const BenchFormula& formula, Size size, int threads, Way way, KernelSet set) {
  benchmark::RegisterBenchmark(
      CaseName(formula, size, threads, way, set).c_str(),
      [&formula, size, threads, way, set](benchmark::State& state) {
        const FormulaArrays arrays(formula);
        const FormulaView view = arrays.View();
        Image image(size.width, size.height);
        for (auto _ : state) {
          RenderImage(formula, view, image.pixels, way, set, threads);
          benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * int64_t{size.width} * size.height);
      })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

// The other supported kernel sets once per formula and size, on one thread: what a processor
// without the wider ones would get.
void RegisterCases(const std::vector<int>& thread_counts) {
  for (const BenchFormula& formula : kFormulas) {
    for (Size size : kSizes) {
      for (int threads : thread_counts) {
        for (Way way : {Way::kStepMajor, Way::kByHand, Way::kPerPixel})
          Register(formula, size, threads, way, ChosenKernelSet());
      }
      for (KernelSet set : kAllKernelSets) {
        if (set != ChosenKernelSet() && KernelSetSupported(set))
          Register(formula, size, 1, Way::kStepMajor, set);
      }
    }
  }
}

// Keeps each case's pixels per second for the table: the median of the repetitions when the run
// repeats (--benchmark_repetitions), which a busy machine disturbs least.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto found = run.counters.find("items_per_second");
      if (found == run.counters.end()) continue;
      std::string name = run.run_name.str();
      const std::string suffix = "/real_time";
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = found->second.value;
      } else {
        singles_[name] = found->second.value;
      }
    }
  }

  double rate(const std::string& name) const {
    auto found = medians_.find(name);
    if (found != medians_.end()) return found->second;
    found = singles_.find(name);
    return found == singles_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> medians_, singles_;
};

void PrintRatios(const RatioReporter& reporter, const std::vector<int>& counts) {
  std::printf(
      "\nMillions of pixels per second and ratios; step-major with %s kernels, "
      "%u hardware threads\n",
      KernelSetName(ChosenKernelSet()), std::thread::hardware_concurrency());
  std::printf("%-11s %-10s %7s %11s %9s %9s %8s %8s %8s\n", "formula", "size", "threads",
              "step-major", "by-hand", "per-pixel", "vs hand", "vs plain", "scaling");
  for (const BenchFormula& f : kFormulas) {
    for (Size size : kSizes) {
      const std::string dims = std::to_string(size.width) + "x" + std::to_string(size.height);
      const double single = reporter.rate(CaseName(f, size, 1, Way::kStepMajor));
      for (int threads : counts) {
        const double fast = reporter.rate(CaseName(f, size, threads, Way::kStepMajor));
        const double hand = reporter.rate(CaseName(f, size, threads, Way::kByHand));
        const double plain = reporter.rate(CaseName(f, size, threads, Way::kPerPixel));
        if (fast == 0.0) continue;
        std::printf("%-11s %-10s %7d %11.1f %9.1f %9.1f %7.2fx %7.2fx %7.2fx\n", f.name,
                    dims.c_str(), threads, fast / 1e6, hand / 1e6, plain / 1e6,
                    hand > 0 ? fast / hand : 0.0, plain > 0 ? fast / plain : 0.0,
                    single > 0 ? fast / single : 0.0);
      }
      for (KernelSet set : kAllKernelSets) {
        if (set == ChosenKernelSet() || !KernelSetSupported(set)) continue;
        const double fast = reporter.rate(CaseName(f, size, 1, Way::kStepMajor, set));
        const double hand = reporter.rate(CaseName(f, size, 1, Way::kByHand));
        const double plain = reporter.rate(CaseName(f, size, 1, Way::kPerPixel));
        if (fast == 0.0) continue;
        const std::string label = std::string("1, ") + KernelSetName(set);
        std::printf("%-11s %-10s %7s %11.1f %9s %9s %7.2fx %7.2fx\n", f.name, dims.c_str(),
                    label.c_str(), fast / 1e6, "", "", hand > 0 ? fast / hand : 0.0,
                    plain > 0 ? fast / plain : 0.0);
      }
    }
  }
}

}  // namespace
}  // namespace vormalin

int main(int argc, char** argv) {
  using namespace vormalin;
  if (!CheckAgreement()) return 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      std::printf("every way of rendering gives the same bytes\n");
      return 0;
    }
  }
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  std::vector<int> counts = {1};
  if (cores >= 8) counts.push_back(8);
  if (cores > 1 && cores != 8) counts.push_back(cores);
  RegisterCases(counts);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter, counts);
  benchmark::Shutdown();
  return 0;
}
