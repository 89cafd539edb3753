/*
 * Creates, describes and maps a browser image in the constructor, then finds pixels from the saved
 * description. The members are filled only after all three steps succeed, so a failure part-way
 * leaves the values of a null image.
 */
#include "ppapi/cpp/image_data.h"

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

PP_ImageDataDesc EmptyDesc() {
  PP_ImageDataDesc desc;
  desc.format = PP_IMAGEDATAFORMAT_BGRA_PREMUL;
  desc.size = PP_MakeSize(0, 0);
  desc.stride = 0;
  return desc;
}

}  // namespace

ImageData::ImageData() : desc_(EmptyDesc()) {}

ImageData::ImageData(Instance* instance, PP_ImageDataFormat format, const Size& size,
                     bool init_to_zero)
    : desc_(EmptyDesc()) {
  const PPB_ImageData* browser = get_interface<PPB_ImageData>();
  if (!browser || !instance) return;
  const PP_Resource image = browser->Create(instance->pp_instance(), format, &size.pp_size(),
                                            init_to_zero ? PP_TRUE : PP_FALSE);
  if (!image) return;
  PassRefFromConstructor(image);
  // An image we cannot describe or map is no use: drop to a null image rather than half of one.
  PP_ImageDataDesc desc;
  void* data = nullptr;
  if (browser->Describe(image, &desc) == PP_TRUE) data = browser->Map(image);
  if (!data) {
    // Drops the new image's reference and leaves handle 0.
    PassRefFromConstructor(0);
    return;
  }
  desc_ = desc;
  data_ = data;
}

// Rows are stepped by stride, in bytes, because a row may be longer than its pixels. With a stride
// of 40, coord (3, 2) lies 2 * 40 + 3 * 4 = 92 bytes after data_.
uint32_t* ImageData::GetAddr32(const Point& coord) {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(data_) + coord.y() * desc_.stride +
                                     coord.x() * 4);
}

}  // namespace pp
