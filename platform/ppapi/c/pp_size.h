/* A width and a height in pixels; the browser never hands out negative values. */
#ifndef PPAPI_C_PP_SIZE_H_
#define PPAPI_C_PP_SIZE_H_

#include "ppapi/c/pp_stdint.h"

struct PP_Size {
  int32_t width;
  int32_t height;
};

static __inline struct PP_Size PP_MakeSize(int32_t w, int32_t h) {
  struct PP_Size size;
  size.width = w;
  size.height = h;
  return size;
}

#endif /* PPAPI_C_PP_SIZE_H_ */
