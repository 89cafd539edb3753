/* A rectangle: its top-left corner and its size. */
#ifndef PPAPI_C_PP_RECT_H_
#define PPAPI_C_PP_RECT_H_

#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_size.h"

struct PP_Rect {
  struct PP_Point point;
  struct PP_Size size;
};

static __inline struct PP_Rect PP_MakeRectFromXYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  struct PP_Rect rect;
  rect.point = PP_MakePoint(x, y);
  rect.size = PP_MakeSize(w, h);
  return rect;
}

#endif /* PPAPI_C_PP_RECT_H_ */
