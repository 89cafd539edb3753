// A position in pixels.
#ifndef PPAPI_CPP_POINT_H_
#define PPAPI_CPP_POINT_H_

#include "ppapi/c/pp_point.h"

namespace pp {

class Point {
 public:
  Point() : point_{0, 0} {}
  Point(int32_t x, int32_t y) : point_{x, y} {}
  Point(const PP_Point& p) : point_(p) {}  // NOLINT: implicit by design

  int32_t x() const { return point_.x; }
  int32_t y() const { return point_.y; }
  const PP_Point& pp_point() const { return point_; }

 private:
  PP_Point point_;
};

}  // namespace pp

#endif  // PPAPI_CPP_POINT_H_
