/* Completion callbacks: how an asynchronous call reports its end.
 *
 * A call that takes a callback and returns PP_OK_COMPLETIONPENDING runs the callback exactly once,
 * later, on the main thread, with the call's final result; it never runs it inside the call. With
 * any other return value the callback does not run, unless the call is documented otherwise. */
#ifndef PPAPI_C_PP_COMPLETION_CALLBACK_H_
#define PPAPI_C_PP_COMPLETION_CALLBACK_H_

#include "ppapi/c/pp_stdint.h"

typedef void (*PP_CompletionCallback_Func)(void* user_data, int32_t result);

typedef enum {
  PP_COMPLETIONCALLBACK_FLAG_NONE = 0,
  /* The call may return its result directly instead of running the callback. */
  PP_COMPLETIONCALLBACK_FLAG_OPTIONAL = 1 << 0
} PP_CompletionCallback_Flag;

struct PP_CompletionCallback {
  PP_CompletionCallback_Func func;
  void* user_data;
  int32_t flags;
};

static __inline struct PP_CompletionCallback PP_MakeCompletionCallback(PP_CompletionCallback_Func func,
                                                                       void* user_data) {
  struct PP_CompletionCallback cc;
  cc.func = func;
  cc.user_data = user_data;
  cc.flags = PP_COMPLETIONCALLBACK_FLAG_NONE;
  return cc;
}

static __inline void PP_RunCompletionCallback(struct PP_CompletionCallback* cc, int32_t result) {
  PP_CompletionCallback_Func func = cc->func;
  cc->func = NULL;
  if (func) func(cc->user_data, result);
}

#endif /* PPAPI_C_PP_COMPLETION_CALLBACK_H_ */
