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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/formulas.h"
#include "bench/median_reporter.h"
#include "src/render_program.h"
#include "src/render_worker.h"

namespace vormalin {
namespace {

using namespace bench;

// --- The ways of rendering, each over one band.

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
  // Step-major on several threads, as the render pass does it: one program, rows from one queue.
  const RenderProgram* program = nullptr;
  RowQueue* queue = nullptr;
};

const bool kNoStop = false;

void RenderBand(const Band& band) {
  switch (band.way) {
    case Way::kStepMajor:
      if (band.queue) {
        RenderQueuedRowsWithProgram(band.set, *band.program, band.pixels, band.queue, *band.view,
                                    &kNoStop);
      } else {
        RenderRowsWith(band.set, band.pixels, band.rows, *band.view, &kNoStop);
      }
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

// One pass as the render pass makes it: a thread per band, started for the pass and joined; the
// step-major threads share one program and take the bands' rows from one queue.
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
  std::unique_ptr<RenderProgram> program;
  std::unique_ptr<RowQueue> queue;
  if (way == Way::kStepMajor) {
    program = std::make_unique<RenderProgram>(view);
    queue = std::make_unique<RowQueue>(RowRange{0, bands.back().rows.end});
    for (Band& band : bands) {
      band.program = program.get();
      band.queue = queue.get();
    }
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

void PrintRatios(const MedianReporter& reporter, const std::vector<int>& counts) {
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
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter, counts);
  benchmark::Shutdown();
  return 0;
}
