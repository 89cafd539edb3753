// placeholder
#include "src/vormalin_instance.h"
namespace vormalin {
void VormalinInstance::HandleMessage(const pp::Var&) {}
}  // namespace vormalin
