/* Resource reference counting, time and the main thread's task queue. */
#ifndef PPAPI_C_PPB_CORE_H_
#define PPAPI_C_PPB_CORE_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/pp_time.h"

#define PPB_CORE_INTERFACE_1_0 "PPB_Core;1.0"
#define PPB_CORE_INTERFACE PPB_CORE_INTERFACE_1_0

struct PPB_Core_1_0 {
  /* Adds a reference to a resource; an unknown resource is ignored. */
  void (*AddRefResource)(PP_Resource resource);
  /* Drops a reference; the last one destroys the resource. An unknown resource is ignored. */
  void (*ReleaseResource)(PP_Resource resource);
  /* Wall-clock time in seconds since the epoch. [any thread] */
  PP_Time (*GetTime)(void);
  /* Monotonic time in seconds from an arbitrary start. [any thread] */
  PP_TimeTicks (*GetTimeTicks)(void);
  /* Queues callback to run on the main thread with result, after at least delay_in_milliseconds; it
   * always runs later, never inside this call. [any thread] */
  void (*CallOnMainThread)(int32_t delay_in_milliseconds, struct PP_CompletionCallback callback,
                           int32_t result);
  /* PP_TRUE on the main thread. [any thread] */
  PP_Bool (*IsMainThread)(void);
};

typedef struct PPB_Core_1_0 PPB_Core;

#endif /* PPAPI_C_PPB_CORE_H_ */
