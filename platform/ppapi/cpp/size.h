// A width and a height; negative values given to the constructor are stored as 0.
#ifndef PPAPI_CPP_SIZE_H_
#define PPAPI_CPP_SIZE_H_

#include "ppapi/c/pp_size.h"

namespace pp {

class Size {
 public:
  Size() : size_{0, 0} {}
  Size(int32_t w, int32_t h) : size_{w < 0 ? 0 : w, h < 0 ? 0 : h} {}
  Size(const PP_Size& s) : Size(s.width, s.height) {}  // NOLINT: implicit by design

  int32_t width() const { return size_.width; }
  int32_t height() const { return size_.height; }
  bool IsEmpty() const { return size_.width == 0 || size_.height == 0; }
  const PP_Size& pp_size() const { return size_; }
  PP_Size& pp_size() { return size_; }

 private:
  PP_Size size_;
};

inline bool operator==(const Size& a, const Size& b) {
  return a.width() == b.width() && a.height() == b.height();
}
inline bool operator!=(const Size& a, const Size& b) { return !(a == b); }

}  // namespace pp

#endif  // PPAPI_CPP_SIZE_H_
