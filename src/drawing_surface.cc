// The drawing surface: a 2D context and an image at the element's size, painted and flushed with at
// most one flush in flight. A picture that comes during a flush waits in the image and is painted
// and flushed from that flush's completion, so the screen ends on the last picture.
#include <cstdint>
#include <exception>
#include <iostream>

#include "ppapi/c/ppb_image_data.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/point.h"
#include "src/vormalin_instance.h"

namespace vormalin {
namespace {

// A pending flush names its instance by handle, not by address: the instance may be destroyed
// before the completion arrives, and a handle is never reused, so the lookup below then finds
// nothing instead of a freed object.
void* FlushUserData(PP_Instance instance) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(instance));
}

VormalinInstance* InstanceFromFlushUserData(void* user_data) {
  pp::Module* module = pp::Module::Get();
  if (!module) return nullptr;
  const auto handle = static_cast<PP_Instance>(reinterpret_cast<intptr_t>(user_data));
  return dynamic_cast<VormalinInstance*>(module->InstanceForPPInstance(handle));
}

}  // namespace

void VormalinInstance::DidChangeView(const pp::Rect& position, const pp::Rect&) {
  const pp::Size current = image_ ? image_->size() : pp::Size();
  if (position.size() == current) return;
  // The old context goes before the new one is made and bound, the old image after that.
  DestroyContext();
  // A picture still waiting for a flush goes with the old image: the new surface shows nothing new
  // until the next paint.
  paint_pending_ = false;
  CreateContext(position.size());
  image_.reset();
  image_ = std::make_unique<pp::ImageData>(this, PP_IMAGEDATAFORMAT_BGRA_PREMUL, graphics_->size(),
                                           false);
}

void VormalinInstance::CreateContext(const pp::Size& size) {
  if (graphics_) return;
  graphics_ = std::make_unique<pp::Graphics2D>(this, size, false);
  if (!BindGraphics(*graphics_)) std::cout << "[FATAL] Couldn't bind the device context." << std::endl;
}

void VormalinInstance::DestroyContext() { graphics_.reset(); }

void VormalinInstance::PaintAndFlush() {
  if (!graphics_ || !image_) return;
  if (flushing_) {
    // Painted when the flush in flight completes: the context then takes one picture, the last.
    paint_pending_ = true;
    return;
  }
  paint_pending_ = false;
  graphics_->PaintImageData(*image_, pp::Point(0, 0));
  flushing_ = true;
  try {
    graphics_->Flush(pp::CompletionCallback(&OnFlushComplete, FlushUserData(pp_instance())));
  } catch (...) {
    // A flush that failed this way has no completion to wait for.
    flushing_ = false;
    throw;
  }
}

void OnFlushComplete(void* user_data, int32_t) {
  VormalinInstance* instance = InstanceFromFlushUserData(user_data);
  if (!instance) return;
  instance->flushing_ = false;
  // Also when this flush was for a context that a resize released: the picture painted since
  // belongs to the current one.
  if (!instance->paint_pending_) return;
  try {
    instance->PaintAndFlush();
  } catch (const std::exception& e) {
    // The browser runs this callback; nothing may leave it. The page was told "painted" already.
    std::cerr << "vormalin: a flush failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "vormalin: a flush failed" << std::endl;
  }
}

}  // namespace vormalin
