// placeholder
#include "src/vormalin_instance.h"
namespace vormalin {
bool VormalinInstance::HandleInputEvent(const pp::InputEvent&) { return false; }
}  // namespace vormalin
