/* A position in pixels; the origin is the top-left corner, y grows downwards. */
#ifndef PPAPI_C_PP_POINT_H_
#define PPAPI_C_PP_POINT_H_

#include "ppapi/c/pp_stdint.h"

struct PP_Point {
  int32_t x;
  int32_t y;
};

static __inline struct PP_Point PP_MakePoint(int32_t x, int32_t y) {
  struct PP_Point point;
  point.x = x;
  point.y = y;
  return point;
}

#endif /* PPAPI_C_PP_POINT_H_ */
