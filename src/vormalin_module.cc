/*
 * Creates the plug-in's module at load and, through it, a VormalinInstance for each embedding
 * element.
 */
#include "src/vormalin_module.h"

#include "src/vormalin_instance.h"

namespace vormalin {

pp::Instance* VormalinModule::CreateInstance(PP_Instance instance) {
  return new VormalinInstance(instance);
}

}  // namespace vormalin

namespace pp {

Module* CreateModule() { return new vormalin::VormalinModule(); }

}  // namespace pp
