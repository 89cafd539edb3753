// Base of the wrappers that hold one reference to a browser resource. Copying adds a reference;
// destruction drops it.
#ifndef PPAPI_CPP_RESOURCE_H_
#define PPAPI_CPP_RESOURCE_H_

#include "ppapi/c/pp_resource.h"

namespace pp {

class Resource {
 public:
  // Tag for taking over a reference that the caller already owns.
  struct PassRef {};

  Resource() = default;
  Resource(PassRef, PP_Resource resource) : pp_resource_(resource) {}
  // Adds a reference of its own.
  explicit Resource(PP_Resource resource);
  Resource(const Resource& other);
  Resource& operator=(const Resource& other);
  virtual ~Resource();

  bool is_null() const { return pp_resource_ == 0; }
  PP_Resource pp_resource() const { return pp_resource_; }

 protected:
  // Replaces the held resource with one whose reference the caller hands over.
  void PassRefFromConstructor(PP_Resource resource);

 private:
  PP_Resource pp_resource_ = 0;
};

}  // namespace pp

#endif  // PPAPI_CPP_RESOURCE_H_
