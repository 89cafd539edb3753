// One embedding element's plug-in instance: its drawing surface, formula, render threads and the
// page protocol.
//
// Threads: every method runs on the main thread, the only writer of every field. During Render the
// main thread waits in the joins while the workers read the formula, num_registers_, image_, the
// length of worker_threads_, their own worker_args_ entry and stopping_; none of those changes until
// the last join returns, and each worker writes only the pixels of its own band, so nothing needs a
// lock.
#ifndef VORMALIN_SRC_VORMALIN_INSTANCE_H_
#define VORMALIN_SRC_VORMALIN_INSTANCE_H_

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/input_event.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/size.h"
#include "ppapi/cpp/var.h"
#include "src/render_pass.h"

namespace vormalin {

class VormalinInstance : public pp::Instance {
 public:
  explicit VormalinInstance(PP_Instance instance);
  ~VormalinInstance() override;

  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
  void DidChangeView(const pp::Rect& position, const pp::Rect& clip) override;
  bool HandleInputEvent(const pp::InputEvent& event) override;
  void HandleMessage(const pp::Var& message) override;

  // Render pass (render_pass.cc).
  void SetThreadCount(int32_t count);
  void Render();

  // Formula pruning (formula_optimizer.cc); throws std::out_of_range for a destination outside the
  // register count, leaving the formula as it was.
  void OptimizeFormula();

  // Drawing surface (drawing_surface.cc).
  void CreateContext(const pp::Size& size);
  void DestroyContext();
  void PaintAndFlush();

 private:
  // The command side of HandleMessage (paint_command.cc): answers the reply for message, throws
  // for a refusal or a failure, and keeps *stage naming the step under way.
  std::string RunCommand(const pp::Var& message, const char** stage);

  friend void* RenderWorker(void* argument);
  friend void OnFlushComplete(void* user_data, int32_t result);
  friend class InstanceProbe;  // tests

  std::unique_ptr<pp::Graphics2D> graphics_;
  std::unique_ptr<pp::ImageData> image_;
  bool flushing_ = false;
  // A picture is in image_ that no flush has taken yet: it came while a flush was in flight, and
  // that flush's completion paints and flushes it.
  bool paint_pending_ = false;
  int32_t variation_ = -1;
  std::vector<int32_t> transform_;
  std::vector<int32_t> source_;
  std::vector<int32_t> control_;
  std::vector<int32_t> dest_;
  int32_t num_registers_ = 6;
  std::vector<WorkerArgument> worker_args_;
  std::vector<pthread_t> worker_threads_;
  bool stopping_ = false;
};

// The completion of every flush that PaintAndFlush starts; user_data names the instance.
void OnFlushComplete(void* user_data, int32_t result);

}  // namespace vormalin

#endif  // VORMALIN_SRC_VORMALIN_INSTANCE_H_
