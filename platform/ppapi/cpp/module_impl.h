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

// Each browser interface the wrappers use, with its slot in the module's cache.
template <typename T> struct BrowserInterface;
#define PP_BROWSER_INTERFACE(type, slot_number, interface_name) \
  template <> struct BrowserInterface<type> {                  \
    static constexpr int slot = slot_number;                   \
    static constexpr const char* name = interface_name;        \
  }
PP_BROWSER_INTERFACE(PPB_Core, 0, PPB_CORE_INTERFACE);
PP_BROWSER_INTERFACE(PPB_Instance, 1, PPB_INSTANCE_INTERFACE);
PP_BROWSER_INTERFACE(PPB_Messaging, 2, PPB_MESSAGING_INTERFACE);
PP_BROWSER_INTERFACE(PPB_Graphics2D, 3, PPB_GRAPHICS_2D_INTERFACE);
PP_BROWSER_INTERFACE(PPB_ImageData, 4, PPB_IMAGEDATA_INTERFACE);
PP_BROWSER_INTERFACE(PPB_InputEvent, 5, PPB_INPUT_EVENT_INTERFACE);
PP_BROWSER_INTERFACE(PPB_Var, 6, PPB_VAR_INTERFACE);
#undef PP_BROWSER_INTERFACE
static_assert(Module::kCachedInterfaces == 7, "one cache slot per browser interface");

// The browser's table of type T, looked up on first use and cached by the held module; null when
// no module is held or the browser offers none.
template <typename T>
const T* get_interface() {
  Module* module = Module::Get();
  if (!module) return nullptr;
  return static_cast<const T*>(
      module->CachedBrowserInterface(BrowserInterface<T>::slot, BrowserInterface<T>::name));
}

}  // namespace pp

#endif  // PPAPI_CPP_MODULE_IMPL_H_
