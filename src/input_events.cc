// Input: a mouse-button release tells the page which variation is on show.
#include "ppapi/c/ppb_input_event.h"
#include "src/page_messages.h"
#include "src/vormalin_instance.h"

namespace vormalin {

bool VormalinInstance::HandleInputEvent(const pp::InputEvent& event) {
  if (event.GetType() != PP_INPUTEVENT_TYPE_MOUSEUP) return false;
  PostMessage(pp::Var(ClickMessage(variation_)));
  return true;
}

}  // namespace vormalin
