/* A reference-counted browser object: a graphics context, an image, an input event, a loader. 0 is never a valid handle. */
#ifndef PPAPI_C_PP_RESOURCE_H_
#define PPAPI_C_PP_RESOURCE_H_

#include "ppapi/c/pp_stdint.h"

typedef int32_t PP_Resource;

#endif /* PPAPI_C_PP_RESOURCE_H_ */
