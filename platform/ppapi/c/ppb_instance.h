/* What an instance asks of its embedding element. */
#ifndef PPAPI_C_PPB_INSTANCE_H_
#define PPAPI_C_PPB_INSTANCE_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_resource.h"

#define PPB_INSTANCE_INTERFACE_1_0 "PPB_Instance;1.0"
#define PPB_INSTANCE_INTERFACE PPB_INSTANCE_INTERFACE_1_0

struct PPB_Instance_1_0 {
  /* Makes device (a 2D graphics context of this instance) the element's drawing surface, replacing
   * any earlier one; device 0 unbinds. PP_FALSE when the device is not a context of this instance or
   * the browser refuses; the earlier binding then stays. The browser holds its own reference to the
   * bound device until it is replaced or the instance is destroyed. */
  PP_Bool (*BindGraphics)(PP_Instance instance, PP_Resource device);
  /* PP_TRUE when the instance fills a whole document of its own. */
  PP_Bool (*IsFullFrame)(PP_Instance instance);
};

typedef struct PPB_Instance_1_0 PPB_Instance;

#endif /* PPAPI_C_PPB_INSTANCE_H_ */
