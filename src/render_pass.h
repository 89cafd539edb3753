// The render pass's per-slot record and the seam through which it starts threads.
#ifndef VORMALIN_SRC_RENDER_PASS_H_
#define VORMALIN_SRC_RENDER_PASS_H_

#include <pthread.h>

#include <cstdint>

namespace vormalin {

class RenderProgram;
class RowQueue;
class VormalinInstance;

// What one render worker is handed: the instance it renders, its thread slot and the pass's
// program, which every worker of the pass shares and only reads.
struct WorkerArgument {
  VormalinInstance* instance = nullptr;  // not owned; null until a pass fills the entry
  int32_t index = -1;                    // the slot; -1 until a pass fills the entry
  // Owned by the pass and valid during it; null outside a pass, and when the pass could not
  // compile the formula, which the worker then renders by the per-pixel loop.
  const RenderProgram* program = nullptr;
  // The pass's rows, which the workers that run the program take as they go; owned by the pass,
  // null outside one. A worker without it or without a program renders its own band.
  RowQueue* rows = nullptr;
};

// Starts a joinable thread running routine(argument) and stores its handle; answers 0 or an error
// number, as pthread_create does. Tests replace it to make starts fail.
using ThreadStarter = int (*)(pthread_t* thread, void* (*routine)(void*), void* argument);

// The starter every render pass uses; pthread_create with default attributes unless replaced.
ThreadStarter GetThreadStarter();
// Replaces the starter (null restores the default) and answers the previous one. Main thread only,
// never during a pass.
ThreadStarter SetThreadStarterForTesting(ThreadStarter starter);

}  // namespace vormalin

#endif  // VORMALIN_SRC_RENDER_PASS_H_
