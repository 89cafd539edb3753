// Typed access to the browser's interfaces for the wrapper classes.
#ifndef PPAPI_CPP_MODULE_IMPL_H_
#define PPAPI_CPP_MODULE_IMPL_H_

#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppb_input_event.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_messaging.h"
#include "ppapi/c/ppb_var.h"
#include "ppapi/cpp/module.h"

namespace pp {

template <typename T> const char* interface_name();
template <> inline const char* interface_name<PPB_Core>() { return PPB_CORE_INTERFACE; }
template <> inline const char* interface_name<PPB_Instance>() { return PPB_INSTANCE_INTERFACE; }
template <> inline const char* interface_name<PPB_Messaging>() { return PPB_MESSAGING_INTERFACE; }
template <> inline const char* interface_name<PPB_Graphics2D>() { return PPB_GRAPHICS_2D_INTERFACE; }
template <> inline const char* interface_name<PPB_ImageData>() { return PPB_IMAGEDATA_INTERFACE; }
template <> inline const char* interface_name<PPB_InputEvent>() { return PPB_INPUT_EVENT_INTERFACE; }
template <> inline const char* interface_name<PPB_Var>() { return PPB_VAR_INTERFACE; }

// The browser's table of type T, cached by the held module; null when no module is held or the
// browser offers none.
template <typename T>
const T* get_interface() {
  Module* module = Module::Get();
  return module ? static_cast<const T*>(module->GetBrowserInterface(interface_name<T>())) : nullptr;
}

}  // namespace pp

#endif  // PPAPI_CPP_MODULE_IMPL_H_
