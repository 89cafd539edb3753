// An image and its mapped pixel memory (layout: see ppapi/c/ppb_image_data.h). A null image, which
// the browser refused or which has no interface behind it, has size 0x0 and no pixels. Copying adds
// a reference and shares the pixels.
#ifndef PPAPI_CPP_IMAGE_DATA_H_
#define PPAPI_CPP_IMAGE_DATA_H_

#include "ppapi/c/ppb_image_data.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/resource.h"
#include "ppapi/cpp/size.h"

namespace pp {

class Instance;

class ImageData : public Resource {
 public:
  ImageData();
  ImageData(Instance* instance, PP_ImageDataFormat format, const Size& size, bool init_to_zero);

  PP_ImageDataFormat format() const { return desc_.format; }
  Size size() const { return Size(desc_.size); }
  int32_t stride() const { return desc_.stride; }
  // The first byte of row 0; null for a null image. Valid while this object lives.
  void* data() const { return data_; }
  // The pixel word at coord, which must lie inside the image.
  uint32_t* GetAddr32(const Point& coord);

 private:
  PP_ImageDataDesc desc_;
  void* data_ = nullptr;
};

}  // namespace pp

#endif  // PPAPI_CPP_IMAGE_DATA_H_
