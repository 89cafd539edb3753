// The instance's life cycle: its defaults, its input-event request and its release.
#include "src/vormalin_instance.h"

#include "ppapi/c/ppb_input_event.h"

namespace vormalin {

namespace {
constexpr int32_t kDefaultThreadCount = 4;
}  // namespace

VormalinInstance::VormalinInstance(PP_Instance instance)
    : pp::Instance(instance),
      worker_args_(kDefaultThreadCount),
      worker_threads_(kDefaultThreadCount, pthread_t()) {
  // Without the browser's input-event interface this answers an error; the instance works anyway,
  // it just never hears of a click.
  RequestInputEvents(PP_INPUTEVENT_CLASS_MOUSE | PP_INPUTEVENT_CLASS_KEYBOARD);
}

VormalinInstance::~VormalinInstance() {
  stopping_ = true;
  // No worker runs here: every render pass joins its workers before it returns, on this same
  // thread. The members release the context first, then the image, then the tables.
  graphics_.reset();
  image_.reset();
}

bool VormalinInstance::Init(uint32_t, const char*[], const char*[]) { return true; }

}  // namespace vormalin
