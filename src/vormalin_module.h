// The module: makes one VormalinInstance for each embedding element and holds nothing else.
#ifndef VORMALIN_SRC_VORMALIN_MODULE_H_
#define VORMALIN_SRC_VORMALIN_MODULE_H_

#include "ppapi/cpp/module.h"

namespace vormalin {

class VormalinModule : public pp::Module {
 public:
  ~VormalinModule() override = default;

  // The platform owns the result.
  pp::Instance* CreateInstance(PP_Instance instance) override;
};

}  // namespace vormalin

#endif  // VORMALIN_SRC_VORMALIN_MODULE_H_
