// A whole paint as a page gets it: the module embedded in the in-process browser at two sizes,
// each paint command posted and run to idle (render, paint, flush, reply), beside what it is made
// of, measured in the same run: the render alone, the browser's paint and flush alone, one memcpy
// of the frame, the PNG of the picture, the straight-line code's render, and eight independent
// single-thread renders run at once. The ratios come at the end of the run.
//
//   paint_bench                                 everything (a few minutes)
//   paint_bench --benchmark_repetitions=3       the table from each case's median
//   paint_bench --check                         only that every paint shows the right bytes
//   paint_bench --benchmark_filter=... and the other Google Benchmark flags
//
// Before timing anything, the pictures that whole paints leave on screen must be the per-pixel
// interpreter's and the straight-line code's bytes; the run stops otherwise.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/formulas.h"
#include "bench/median_reporter.h"
#include "browser/browser.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/module.h"
#include "runner/png_writer.h"
#include "src/page_messages.h"
#include "src/render_program.h"
#include "src/render_worker.h"
#include "tests/support/paint_text.h"

namespace vormalin {
namespace {

using namespace bench;

// The formulas of a paint: the render benchmark's three and one of a single step, which leaves
// the paint to everything around the render.
struct PaintFormula {
  const char* name;
  int32_t num_registers;
  std::vector<Step> steps;
  const BenchFormula* by_hand;  // null for the single step
};

std::vector<PaintFormula> Formulas() {
  std::vector<PaintFormula> formulas = {{"one-step", 3, {{1, 0, 2, 0}}, nullptr}};
  for (const BenchFormula& f : kFormulas)
    formulas.push_back({f.name, f.num_registers, f.steps, &f});
  return formulas;
}

PaintFormula Named(const std::string& name) {
  for (const PaintFormula& f : Formulas())
    if (name == f.name) return f;
  return PaintFormula{};
}

// The formula's arrays, and its paint command as a page sends it.
struct Arrays : FormulaArrays {
  explicit Arrays(const PaintFormula& f) : FormulaArrays(f.num_registers, f.steps) {}
  std::string Command(int32_t variation, int threads) const {
    return PaintCommand(variation, num_registers, threads, transform, source, control, dest);
  }
};

struct Image {
  Image(int32_t width, int32_t height) : bytes(static_cast<size_t>(4) * width * height, 0xa5) {
    pixels.data = bytes.data();
    pixels.width = width;
    pixels.height = height;
    pixels.stride = 4 * width;
  }
  std::vector<uint8_t> bytes;
  PixelBuffer pixels;
};

// --- The render alone, as the module's render pass makes it: the program compiled once, a thread
// per band started for the pass and joined, each taking the bands' rows from one queue.

const bool kNoStop = false;

struct Pass {
  const RenderProgram* program;
  const FormulaView* view;
  PixelBuffer pixels;
  RowQueue* rows;
};

void* RenderPassThread(void* argument) {
  const Pass& pass = *static_cast<const Pass*>(argument);
  RenderQueuedRowsWithProgram(ChosenKernelSet(), *pass.program, pass.pixels, pass.rows, *pass.view,
                              &kNoStop);
  return nullptr;
}

void Render(const FormulaView& view, const PixelBuffer& pixels, int threads) {
  const RenderProgram program(view);
  RowQueue rows(RowRange{0, BandRows(pixels.height, threads, threads - 1).end});
  Pass pass{&program, &view, pixels, &rows};
  if (threads == 1) {
    RenderPassThread(&pass);
    return;
  }
  std::vector<pthread_t> handles(static_cast<size_t>(threads));
  for (pthread_t& handle : handles) pthread_create(&handle, nullptr, &RenderPassThread, &pass);
  for (pthread_t handle : handles) pthread_join(handle, nullptr);
}

// --- The page: one browser for the run, an element per case.

browser::Browser* g_page = nullptr;

class Element {
 public:
  Element(int32_t width, int32_t height) : handle_(g_page->Embed()) {
    g_page->ChangeView(handle_, PP_MakeRectFromXYWH(0, 0, width, height));
    g_page->RunUntilIdle();
  }
  ~Element() {
    g_page->Destroy(handle_);
    g_page->RunUntilIdle();
  }
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // One paint as a page makes it: the command posted, the loop run to idle, the reply taken.
  std::string Paint(const std::string& command) {
    g_page->PostString(handle_, command);
    g_page->RunUntilIdle();
    std::vector<std::string> replies = g_page->TakeMessages(handle_);
    return replies.empty() ? std::string() : replies.back();
  }
  PP_Instance handle() const { return handle_; }
  pp::Instance* instance() const { return pp::Module::Get()->InstanceForPPInstance(handle_); }

 private:
  PP_Instance handle_;
};

// One element of each size for the whole run, destroyed before the browser: the browser keeps
// what a destroyed element showed, so an element per case would hold a frame per case.
std::map<std::pair<int32_t, int32_t>, std::unique_ptr<Element>> g_elements;

Element& ElementOf(int32_t width, int32_t height) {
  std::unique_ptr<Element>& element = g_elements[{width, height}];
  if (!element) element = std::make_unique<Element>(width, height);
  return *element;
}

// The browser's part of a paint without the module's: a full image of the element's size painted
// and flushed through a context of its own, the completion run.
class BrowserOnly {
 public:
  BrowserOnly(const Element& element, int32_t width, int32_t height)
      : image_(element.instance(), PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(width, height), false),
        graphics_(element.instance(), pp::Size(width, height), false) {
    // Written once, so that the copies read real pages rather than the shared page of zeros.
    if (image_.data())
      std::memset(image_.data(), 0x5a, static_cast<size_t>(image_.stride()) * height);
  }
  bool PaintAndFlush() {
    graphics_.PaintImageData(image_, pp::Point(0, 0));
    int32_t result = 1;
    graphics_.Flush(pp::CompletionCallback(&Record, &result));
    g_page->RunUntilIdle();
    return result == PP_OK;
  }

 private:
  static void Record(void* user_data, int32_t result) {
    *static_cast<int32_t*>(user_data) = result;
  }
  pp::ImageData image_;
  pp::Graphics2D graphics_;
};

// --- The byte check.

bool SameBytes(const browser::Picture& shown, const Image& expected) {
  return shown.width == expected.pixels.width && shown.height == expected.pixels.height &&
         shown.bgra == expected.bytes;
}

// Every formula painted through the browser, at one thread and at eight, shows the per-pixel
// interpreter's bytes and, where there is one, the straight-line code's.
bool CheckPaints() {
  bool same = true;
  const int32_t width = 203, height = 64;  // every row in a band at one and at eight threads
  for (const PaintFormula& formula : Formulas()) {
    const Arrays arrays(formula);
    const FormulaView view = arrays.View();
    Image plain(width, height);
    RenderRowsPlain(plain.pixels, RowRange{0, height}, view, &kNoStop);
    if (formula.by_hand) {
      Image hand(width, height);
      formula.by_hand->by_hand(hand.pixels, RowRange{0, height});
      if (hand.bytes != plain.bytes) {
        std::fprintf(stderr, "%s: the straight-line code differs from the per-pixel interpreter\n",
                     formula.name);
        same = false;
      }
    }
    Element element(width, height);
    for (int threads : {1, 8}) {
      const int32_t variation = 100 + threads;
      const std::string reply = element.Paint(arrays.Command(variation, threads));
      if (reply != PaintedReply(variation) || !SameBytes(g_page->Screen(element.handle()), plain)) {
        std::fprintf(stderr, "%s: a paint at %d threads shows other bytes (reply %s)\n",
                     formula.name, threads, reply.c_str());
        same = false;
      }
    }
    std::vector<uint8_t> png;
    if (!runner::EncodePng(g_page->Screen(element.handle()), &png) || png.size() < 8 ||
        std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) {
      std::fprintf(stderr, "%s: the picture gives no PNG\n", formula.name);
      same = false;
    }
  }
  return same;
}

// --- Timing.

struct Size {
  int32_t width, height;
  int64_t pixels() const { return int64_t{width} * height; }
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
const Size kSizes[] = {{1920, 1080}, {3840, 2160}};
const int kThreadCounts[] = {1, 8};
constexpr int kCopies = 8;

std::string Name(const std::string& what, Size size, const std::string& formula = "",
                 int threads = 0) {
  std::string name = what + "/" + size.name();
  if (!formula.empty()) name += "/" + formula;
  if (threads) name += "/threads:" + std::to_string(threads);
  return name;
}

void Finish(benchmark::State& state, Size size) {
  state.SetItemsProcessed(state.iterations() * size.pixels());
}

benchmark::internal::Benchmark* Timed(benchmark::internal::Benchmark* b) {
  return b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void RegisterCases() {
  for (const Size size : kSizes) {
    Timed(
        benchmark::RegisterBenchmark(Name("embed", size).c_str(), [size](benchmark::State& state) {
          for (auto _ : state) {
            const PP_Instance element = g_page->Embed();
            g_page->ChangeView(element, PP_MakeRectFromXYWH(0, 0, size.width, size.height));
            g_page->RunUntilIdle();
            state.PauseTiming();
            g_page->Destroy(element);
            g_page->RunUntilIdle();
            state.ResumeTiming();
          }
          Finish(state, size);
        }));
    Timed(
        benchmark::RegisterBenchmark(Name("memcpy", size).c_str(), [size](benchmark::State& state) {
          const size_t bytes = static_cast<size_t>(size.pixels()) * 4;
          std::vector<uint8_t> from(bytes, 0x5a), to(bytes, 0xa5);
          for (auto _ : state) {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::ClobberMemory();
          }
          Finish(state, size);
        }));
    Timed(benchmark::RegisterBenchmark(Name("browser", size).c_str(),
                                       [size](benchmark::State& state) {
                                         Element& element = ElementOf(size.width, size.height);
                                         BrowserOnly own(element, size.width, size.height);
                                         for (auto _ : state) {
                                           if (!own.PaintAndFlush())
                                             state.SkipWithError("the flush failed");
                                         }
                                         Finish(state, size);
                                       }));
    Timed(benchmark::RegisterBenchmark(Name("png", size).c_str(), [size](benchmark::State& state) {
      Element& element = ElementOf(size.width, size.height);
      element.Paint(Arrays(Named("mixed")).Command(1, 8));
      const browser::Picture shown = g_page->Screen(element.handle());
      std::vector<uint8_t> png;
      for (auto _ : state) {
        png.clear();
        if (!runner::EncodePng(shown, &png)) state.SkipWithError("no PNG");
      }
      state.counters["bytes"] = static_cast<double>(png.size());
      Finish(state, size);
    }));
    for (const PaintFormula& formula : Formulas()) {
      for (int threads : kThreadCounts) {
        Timed(benchmark::RegisterBenchmark(Name("paint", size, formula.name, threads).c_str(),
                                           [size, formula, threads](benchmark::State& state) {
                                             const Arrays arrays(formula);
                                             Element& element = ElementOf(size.width, size.height);
                                             int32_t variation = 0;
                                             for (auto _ : state)
                                               element.Paint(arrays.Command(++variation, threads));
                                             Finish(state, size);
                                           }));
        Timed(benchmark::RegisterBenchmark(Name("render", size, formula.name, threads).c_str(),
                                           [size, formula, threads](benchmark::State& state) {
                                             const Arrays arrays(formula);
                                             const FormulaView view = arrays.View();
                                             Image image(size.width, size.height);
                                             for (auto _ : state) {
                                               Render(view, image.pixels, threads);
                                               benchmark::ClobberMemory();
                                             }
                                             Finish(state, size);
                                           }));
      }
      if (!formula.by_hand) continue;
      Timed(benchmark::RegisterBenchmark(
          Name("by-hand", size, formula.name, 1).c_str(), [size, formula](benchmark::State& state) {
            Image image(size.width, size.height);
            for (auto _ : state) {
              formula.by_hand->by_hand(image.pixels, RowRange{0, size.height});
              benchmark::ClobberMemory();
            }
            Finish(state, size);
          }));
      // Each benchmark thread renders a picture of its own on one thread.
      Timed(benchmark::RegisterBenchmark(Name("independent", size, formula.name).c_str(),
                                         [size, formula](benchmark::State& state) {
                                           const Arrays arrays(formula);
                                           const FormulaView view = arrays.View();
                                           Image image(size.width, size.height);
                                           for (auto _ : state) {
                                             Render(view, image.pixels, 1);
                                             benchmark::ClobberMemory();
                                           }
                                           Finish(state, size);
                                         }))
          ->Threads(kCopies);
    }
  }
}

// The figures of the run, and what the table derives from them.
class RatioReporter : public MedianReporter {
 public:
  // Milliseconds for one picture of the size; 0 when the case did not run.
  double ms(const std::string& name, Size size) const {
    const double r = rate(name);
    return r > 0 ? 1e3 * size.pixels() / r : 0.0;
  }
  double png_bytes(const std::string& name) const { return value(name, "bytes"); }
};

double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; }

void PrintTable(const RatioReporter& r) {
  std::printf(
      "\nWhole paints, milliseconds per paint (medians when repeated); %u hardware threads\n",
      std::thread::hardware_concurrency());
  for (const Size size : kSizes) {
    const double copy = r.ms(Name("memcpy", size), size);
    const double own = r.ms(Name("browser", size), size);
    std::printf(
        "\n%s: embed %.2f, one memcpy of the frame %.2f, the browser's paint and flush "
        "%.2f (%.2f copies)\n",
        size.name().c_str(), r.ms(Name("embed", size), size), copy, own, Ratio(own, copy));
    std::printf("%-11s %7s %8s %8s %8s %8s %8s\n", "formula", "threads", "paint", "render",
                "browser", "share", "copies");
    for (const PaintFormula& f : Formulas()) {
      for (int threads : kThreadCounts) {
        const double paint = r.ms(Name("paint", size, f.name, threads), size);
        const double render = r.ms(Name("render", size, f.name, threads), size);
        if (paint == 0.0) continue;
        std::printf("%-11s %7d %8.2f %8.2f %8.2f %7.0f%% %8.2f\n", f.name, threads, paint, render,
                    own, 100 * Ratio(own, paint), Ratio(paint, copy));
      }
    }
    std::printf("%-11s %10s %9s %10s %12s %12s\n", "formula", "by-hand", "vs paint:1",
                "vs render:1", "paint:8 frac", "render:8 frac");
    for (const PaintFormula& f : Formulas()) {
      if (!f.by_hand) continue;
      const double hand = r.ms(Name("by-hand", size, f.name, 1), size);
      // Eight pictures at once, each on one thread: the machine's throughput for eight threads.
      const double copies = r.rate(Name("independent", size, f.name, kCopies));
      const double paint8 = r.rate(Name("paint", size, f.name, 8));
      const double render8 = r.rate(Name("render", size, f.name, 8));
      std::printf("%-11s %10.2f %8.2fx %9.2fx %12.2f %12.2f\n", f.name, hand,
                  Ratio(hand, r.ms(Name("paint", size, f.name, 1), size)),
                  Ratio(hand, r.ms(Name("render", size, f.name, 1), size)), Ratio(paint8, copies),
                  Ratio(render8, copies));
    }
    const double png = r.ms(Name("png", size), size);
    std::printf(
        "PNG of the mixed picture: %.2f ms, %.0f bytes, %.2f of a straight-line mixed "
        "render\n",
        png, r.png_bytes(Name("png", size)),
        Ratio(png, r.ms(Name("by-hand", size, "mixed", 1), size)));
  }
}

}  // namespace
}  // namespace vormalin

int main(int argc, char** argv) {
  using namespace vormalin;
  browser::Browser page;
  if (page.LoadModule() != PP_OK) {
    std::fprintf(stderr, "the module did not load\n");
    return 1;
  }
  g_page = &page;
  if (!CheckPaints()) return 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      std::printf("every paint shows the per-pixel interpreter's bytes\n");
      return 0;
    }
  }
  RegisterCases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTable(reporter);
  g_elements.clear();
  benchmark::Shutdown();
  return 0;
}
