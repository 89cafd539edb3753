/*
 * Forwards to the browser's table, unwrapping the C++ callback into the C struct it takes.
 */
#include "ppapi/cpp/core.h"

namespace pp {

void Core::CallOnMainThread(int32_t delay_in_milliseconds, const CompletionCallback& callback,
                            int32_t result) {
  interface_->CallOnMainThread(delay_in_milliseconds, callback.pp_completion_callback(), result);
}

}  // namespace pp
