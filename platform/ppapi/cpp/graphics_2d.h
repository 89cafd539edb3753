// A 2D graphics context. Without the browser's "PPB_Graphics2D;1.0" it is a null context of size 0x0:
// paints do nothing and Flush completes its callback later with PP_ERROR_NOINTERFACE.
#ifndef PPAPI_CPP_GRAPHICS_2D_H_
#define PPAPI_CPP_GRAPHICS_2D_H_

#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp {

class ImageData;
class Instance;

class Graphics2D : public Resource {
 public:
  Graphics2D() = default;
  // A context of size for instance; of size 0x0 and holding no resource when the browser made none.
  Graphics2D(Instance* instance, const Size& size, bool is_always_opaque);

  const Size& size() const { return size_; }

  void PaintImageData(const ImageData& image, const Point& top_left);
  void PaintImageData(const ImageData& image, const Point& top_left, const Rect& src_rect);
  // Answers what the browser answers, after MayForce: a required callback always runs.
  int32_t Flush(const CompletionCallback& callback);

 private:
  Size size_;
};

}  // namespace pp

#endif  // PPAPI_CPP_GRAPHICS_2D_H_
