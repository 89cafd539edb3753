// Reaches the private state of a VormalinInstance, for tests only.
#ifndef VORMALIN_TESTS_SUPPORT_INSTANCE_PROBE_H_
#define VORMALIN_TESTS_SUPPORT_INSTANCE_PROBE_H_

#include <memory>
#include <vector>

#include "ppapi/cpp/module.h"
#include "src/vormalin_instance.h"

namespace vormalin {

// Opens an instance's private members to tests by static functions that hand back references to
// the members themselves. A test first obtains the instance with Find, then reads or overwrites
// its state through the others. What it writes is what the instance reads next, as no copy lies
// between.
class InstanceProbe {
 public:
  // The instance the held module keeps under handle, or null.
  static VormalinInstance* Find(PP_Instance handle) {
    // Null comes back in three cases: no module is loaded, the module knows no instance under the
    // handle, or the instance it finds is no VormalinInstance, as dynamic_cast then yields null.
    pp::Module* module = pp::Module::Get();
    return module ? dynamic_cast<VormalinInstance*>(module->InstanceForPPInstance(handle)) : nullptr;
  }

  static std::unique_ptr<pp::Graphics2D>& graphics(VormalinInstance& i) { return i.graphics_; }
  static std::unique_ptr<pp::ImageData>& image(VormalinInstance& i) { return i.image_; }
  static bool& flushing(VormalinInstance& i) { return i.flushing_; }
  static bool& paint_pending(VormalinInstance& i) { return i.paint_pending_; }
  static int32_t& variation(VormalinInstance& i) { return i.variation_; }
  static std::vector<int32_t>& transform(VormalinInstance& i) { return i.transform_; }
  static std::vector<int32_t>& source(VormalinInstance& i) { return i.source_; }
  static std::vector<int32_t>& control(VormalinInstance& i) { return i.control_; }
  static std::vector<int32_t>& dest(VormalinInstance& i) { return i.dest_; }
  static int32_t& num_registers(VormalinInstance& i) { return i.num_registers_; }
  static std::vector<WorkerArgument>& worker_args(VormalinInstance& i) { return i.worker_args_; }
  static std::vector<pthread_t>& worker_threads(VormalinInstance& i) { return i.worker_threads_; }
  static bool& stopping(VormalinInstance& i) { return i.stopping_; }
};

}  // namespace vormalin

#endif  // VORMALIN_TESTS_SUPPORT_INSTANCE_PROBE_H_
