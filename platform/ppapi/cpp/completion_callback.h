// A function and its user data, run once when an asynchronous call completes.
#ifndef PPAPI_CPP_COMPLETION_CALLBACK_H_
#define PPAPI_CPP_COMPLETION_CALLBACK_H_

#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_errors.h"

namespace pp {

class CompletionCallback {
 public:
  CompletionCallback() : cc_(PP_MakeCompletionCallback(nullptr, nullptr)) {}
  CompletionCallback(PP_CompletionCallback_Func func, void* user_data,
                     int32_t flags = PP_COMPLETIONCALLBACK_FLAG_NONE)
      : cc_{func, user_data, flags} {}

  const PP_CompletionCallback& pp_completion_callback() const { return cc_; }
  int32_t flags() const { return cc_.flags; }
  bool IsOptional() const { return (cc_.flags & PP_COMPLETIONCALLBACK_FLAG_OPTIONAL) != 0; }

  // Runs the callback now.
  void Run(int32_t result);

  // Keeps the promise that a required callback always runs: for any result but
  // PP_OK_COMPLETIONPENDING, schedules the callback on the main thread with that result and answers
  // PP_OK_COMPLETIONPENDING. An optional callback gets the result back unchanged.
  int32_t MayForce(int32_t result) const;

 private:
  PP_CompletionCallback cc_;
};

}  // namespace pp

#endif  // PPAPI_CPP_COMPLETION_CALLBACK_H_
