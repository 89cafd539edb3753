// The render pass: the formula compiled once on the calling thread, then one render worker per
// thread slot, all started before the first is joined, each reading the one program and taking
// the bands' rows one at a time from one queue, so that the pass ends when the rows do rather
// than when its slowest thread's band does.
//
// Threads: the main thread writes slot i's worker_args_ and worker_threads_ entries just before it
// starts that slot's worker; no worker reads another slot's entries, the program is not changed
// while any worker runs, the queue's counter is atomic and each row is taken by one worker only,
// and thread start and join order everything else, so nothing is locked.
#include "src/render_pass.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "src/render_program.h"
#include "src/render_worker.h"
#include "src/vormalin_instance.h"

namespace vormalin {

namespace {

int StartThread(pthread_t* thread, void* (*routine)(void*), void* argument) {
  return pthread_create(thread, nullptr, routine, argument);
}

ThreadStarter g_thread_starter = &StartThread;

}  // namespace

ThreadStarter GetThreadStarter() { return g_thread_starter; }

ThreadStarter SetThreadStarterForTesting(ThreadStarter starter) {
  const ThreadStarter previous = g_thread_starter;
  g_thread_starter = starter ? starter : &StartThread;
  return previous;
}

void VormalinInstance::SetThreadCount(int32_t count) {
  // Refused before anything changes: a negative count has no table size.
  if (count < 0) throw std::invalid_argument("negative thread count");
  worker_args_.resize(static_cast<size_t>(count));
  worker_threads_.resize(static_cast<size_t>(count), pthread_t());
}

namespace {

// The pass's program, or null when the formula needs none (nothing to render) or compiling it
// cannot get memory: the workers then take the per-pixel loop, which needs only the registers.
std::unique_ptr<const RenderProgram> Compile(const FormulaView& formula) {
  if (!FormulaFits(formula)) return nullptr;
  try {
    return std::unique_ptr<const RenderProgram>(new RenderProgram(formula));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    // A register count too large for the value tables.
    return nullptr;
  }
}

}  // namespace

void VormalinInstance::Render() {
  const size_t n = worker_threads_.size();
  if (n == 0) return;
  // Allocated before any thread starts, so that a failure here leaves no thread unjoined.
  std::vector<bool> started(n, false);
  std::unique_ptr<const RenderProgram> program;
  FormulaView formula;
  if (image_ && ViewFormula(transform_, source_, control_, dest_, num_registers_, &formula))
    program = Compile(formula);
  // Every band's rows, the leftover ones below them excepted.
  const int32_t height = image_ ? image_->size().height() : 0;
  RowQueue rows(RowRange{0, BandRows(height, n, static_cast<int32_t>(n - 1)).end});
  const ThreadStarter start = GetThreadStarter();
  for (size_t i = 0; i < n; ++i) {
    worker_args_[i].instance = this;
    worker_args_[i].index = static_cast<int32_t>(i);
    worker_args_[i].program = program.get();
    worker_args_[i].rows = &rows;
    try {
      started[i] = start(&worker_threads_[i], &RenderWorker, &worker_args_[i]) == 0;
    } catch (...) {
      // A start that throws failed like any other: its band is rendered below, and the workers
      // already running are joined as usual.
      started[i] = false;
    }
    // A failed start leaves the handle unspecified; the slot then names no thread.
    if (!started[i]) worker_threads_[i] = pthread_t();
  }
  // A slot whose thread could not be started (the thread library runs out of stacks long before
  // a page runs out of asking) is rendered here, so the picture is whole when the command says
  // "painted". The other workers are all running by now.
  for (size_t i = 0; i < n; ++i) {
    if (!started[i]) RenderWorker(&worker_args_[i]);
  }
  for (size_t i = 0; i < n; ++i) {
    if (started[i]) pthread_join(worker_threads_[i], nullptr);
  }
  // The program and the rows end with the pass.
  for (size_t i = 0; i < n; ++i) {
    worker_args_[i].program = nullptr;
    worker_args_[i].rows = nullptr;
  }
}

}  // namespace vormalin
