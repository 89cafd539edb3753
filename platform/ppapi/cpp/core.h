// The browser's core services: resource references, time and the main thread's queue. The module
// owns the one Core object; get it from pp::Module::Get()->core().
#ifndef PPAPI_CPP_CORE_H_
#define PPAPI_CPP_CORE_H_

#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_time.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/cpp/completion_callback.h"

namespace pp {

class Core {
 public:
  explicit Core(const PPB_Core* interface) : interface_(interface) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  void AddRefResource(PP_Resource resource) { interface_->AddRefResource(resource); }
  void ReleaseResource(PP_Resource resource) { interface_->ReleaseResource(resource); }
  PP_Time GetTime() { return interface_->GetTime(); }
  PP_TimeTicks GetTimeTicks() { return interface_->GetTimeTicks(); }
  // Runs callback with result on the main thread after delay_in_milliseconds. [any thread]
  void CallOnMainThread(int32_t delay_in_milliseconds, const CompletionCallback& callback,
                        int32_t result = 0);
  bool IsMainThread() { return interface_->IsMainThread() == PP_TRUE; }

 private:
  const PPB_Core* interface_;
};

}  // namespace pp

#endif  // PPAPI_CPP_CORE_H_
