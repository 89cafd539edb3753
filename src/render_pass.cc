// The render pass: one render worker per thread slot, all started before the first is joined.
//
// Threads: the main thread writes slot i's worker_args_ and worker_threads_ entries just before it
// starts that slot's worker; no worker reads another slot's entries, and thread start and join
// order everything else, so nothing is locked.
#include "src/render_pass.h"

#include <stdexcept>
#include <vector>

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

void VormalinInstance::Render() {
  const size_t n = worker_threads_.size();
  if (n == 0) return;
  // Allocated before any thread starts, so that a failure here leaves no thread unjoined.
  std::vector<bool> started(n, false);
  const ThreadStarter start = GetThreadStarter();
  for (size_t i = 0; i < n; ++i) {
    worker_args_[i].instance = this;
    worker_args_[i].index = static_cast<int32_t>(i);
    started[i] = start(&worker_threads_[i], &RenderWorker, &worker_args_[i]) == 0;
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
}

}  // namespace vormalin
