// One input event. Without the browser's "PPB_InputEvent;1.0" every query answers its zero value
// and GetType answers PP_INPUTEVENT_TYPE_UNDEFINED.
#ifndef PPAPI_CPP_INPUT_EVENT_H_
#define PPAPI_CPP_INPUT_EVENT_H_

#include "ppapi/c/pp_time.h"
#include "ppapi/c/ppb_input_event.h"
#include "ppapi/cpp/resource.h"

namespace pp {

class InputEvent : public Resource {
 public:
  InputEvent() = default;
  // Adds a reference of its own; a resource that is no input event gives a null event.
  explicit InputEvent(PP_Resource input_event);

  PP_InputEvent_Type GetType() const;
  PP_TimeTicks GetTimeStamp() const;
  uint32_t GetModifiers() const;
};

}  // namespace pp

#endif  // PPAPI_CPP_INPUT_EVENT_H_
