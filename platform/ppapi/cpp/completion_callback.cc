/*
 * Runs a callback directly, or queues it when a required one would otherwise get an immediate
 * result.
 */
#include "ppapi/cpp/completion_callback.h"

#include "ppapi/cpp/module.h"

namespace pp {

void CompletionCallback::Run(int32_t result) {
  PP_CompletionCallback cc = cc_;
  PP_RunCompletionCallback(&cc, result);
}

int32_t CompletionCallback::MayForce(int32_t result) const {
  // A pending result means the callback is already due to run; queuing it here too would run it
  // twice.
  if (result == PP_OK_COMPLETIONPENDING || IsOptional()) return result;
  Module* module = Module::Get();
  if (module && module->core()) module->core()->CallOnMainThread(0, *this, result);
  return PP_OK_COMPLETIONPENDING;
}

}  // namespace pp
