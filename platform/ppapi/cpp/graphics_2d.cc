/*
 * Creates a 2D context through the browser's table, then paints and flushes by passing that
 * context's handle back to it. Each method asks get_interface for the table anew, which costs
 * little because the module caches it.
 */
#include "ppapi/cpp/graphics_2d.h"

#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module_impl.h"

namespace pp {

Graphics2D::Graphics2D(Instance* instance, const Size& size, bool is_always_opaque) {
  const PPB_Graphics2D* browser = get_interface<PPB_Graphics2D>();
  if (!browser || !instance) return;
  const PP_Resource graphics = browser->Create(instance->pp_instance(), &size.pp_size(),
                                               is_always_opaque ? PP_TRUE : PP_FALSE);
  if (!graphics) return;
  // Create's reference is taken over as it stands; adding another would leave one that no
  // destructor drops.
  PassRefFromConstructor(graphics);
  size_ = size;
}

void Graphics2D::PaintImageData(const ImageData& image, const Point& top_left) {
  // The null source rectangle stands for the whole image.
  if (const PPB_Graphics2D* browser = get_interface<PPB_Graphics2D>())
    browser->PaintImageData(pp_resource(), image.pp_resource(), &top_left.pp_point(), nullptr);
}

void Graphics2D::PaintImageData(const ImageData& image, const Point& top_left,
                                const Rect& src_rect) {
  if (const PPB_Graphics2D* browser = get_interface<PPB_Graphics2D>())
    browser->PaintImageData(pp_resource(), image.pp_resource(), &top_left.pp_point(),
                            &src_rect.pp_rect());
}

int32_t Graphics2D::Flush(const CompletionCallback& callback) {
  const PPB_Graphics2D* browser = get_interface<PPB_Graphics2D>();
  // An optional callback gets this error back directly; for a required one the caller sees
  // PP_OK_COMPLETIONPENDING.
  if (!browser) return callback.MayForce(PP_ERROR_NOINTERFACE);
  return callback.MayForce(browser->Flush(pp_resource(), callback.pp_completion_callback()));
}

}  // namespace pp
