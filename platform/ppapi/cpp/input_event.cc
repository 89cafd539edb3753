/*
 * Wraps an event handle once the browser confirms its kind, then asks the browser for each
 * property on every call, keeping no copy.
 */
#include "ppapi/cpp/input_event.h"

#include "ppapi/cpp/module_impl.h"

namespace pp {

InputEvent::InputEvent(PP_Resource input_event) {
  const PPB_InputEvent* browser = get_interface<PPB_InputEvent>();
  // The temporary adds a reference, the assignment adds a second and the temporary's destructor
  // drops one, so this object ends up with one.
  if (browser && browser->IsInputEvent(input_event) == PP_TRUE)
    static_cast<Resource&>(*this) = Resource(input_event);
}

PP_InputEvent_Type InputEvent::GetType() const {
  const PPB_InputEvent* browser = get_interface<PPB_InputEvent>();
  return browser ? browser->GetType(pp_resource()) : PP_INPUTEVENT_TYPE_UNDEFINED;
}

PP_TimeTicks InputEvent::GetTimeStamp() const {
  const PPB_InputEvent* browser = get_interface<PPB_InputEvent>();
  return browser ? browser->GetTimeStamp(pp_resource()) : 0.0;
}

uint32_t InputEvent::GetModifiers() const {
  const PPB_InputEvent* browser = get_interface<PPB_InputEvent>();
  return browser ? browser->GetModifiers(pp_resource()) : 0;
}

}  // namespace pp
