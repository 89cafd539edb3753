/* One embedding element's plug-in instance, named by the browser. 0 is never a valid handle. */
#ifndef PPAPI_C_PP_INSTANCE_H_
#define PPAPI_C_PP_INSTANCE_H_

#include "ppapi/c/pp_stdint.h"

typedef int32_t PP_Instance;

#endif /* PPAPI_C_PP_INSTANCE_H_ */
