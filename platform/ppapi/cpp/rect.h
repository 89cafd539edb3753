// A rectangle: its top-left corner and its size.
#ifndef PPAPI_CPP_RECT_H_
#define PPAPI_CPP_RECT_H_

#include "ppapi/c/pp_rect.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/size.h"

namespace pp {

class Rect {
 public:
  Rect() : rect_{{0, 0}, {0, 0}} {}
  // A negative width or height becomes 0 while the corner stays put: (5, 5, -3, 10) gives a 0 by
  // 10 rectangle at (5, 5).
  Rect(int32_t x, int32_t y, int32_t w, int32_t h)
      : rect_{{x, y}, {w < 0 ? 0 : w, h < 0 ? 0 : h}} {}
  // Goes through the constructor above, so that sizes coming from the browser are clamped as well.
  Rect(const PP_Rect& r) : Rect(r.point.x, r.point.y, r.size.width, r.size.height) {}  // NOLINT

  int32_t x() const { return rect_.point.x; }
  int32_t y() const { return rect_.point.y; }
  int32_t width() const { return rect_.size.width; }
  int32_t height() const { return rect_.size.height; }
  Point point() const { return Point(rect_.point); }
  Size size() const { return Size(rect_.size); }
  const PP_Rect& pp_rect() const { return rect_; }

 private:
  PP_Rect rect_;
};

}  // namespace pp

#endif  // PPAPI_CPP_RECT_H_
