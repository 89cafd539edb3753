/*
 * Counts references to browser resources through the module's core. The two helpers do nothing for
 * handle 0, or when no module or core is there.
 */
#include "ppapi/cpp/resource.h"

#include "ppapi/cpp/module.h"

namespace pp {
namespace {

void AddRef(PP_Resource resource) {
  Module* module = Module::Get();
  if (resource && module && module->core()) module->core()->AddRefResource(resource);
}

void Release(PP_Resource resource) {
  Module* module = Module::Get();
  if (resource && module && module->core()) module->core()->ReleaseResource(resource);
}

}  // namespace

Resource::Resource(PP_Resource resource) : pp_resource_(resource) { AddRef(resource); }

Resource::Resource(const Resource& other) : pp_resource_(other.pp_resource_) {
  AddRef(pp_resource_);
}

Resource& Resource::operator=(const Resource& other) {
  // Adding before releasing keeps self-assignment from dropping the last reference.
  AddRef(other.pp_resource_);
  Release(pp_resource_);
  pp_resource_ = other.pp_resource_;
  return *this;
}

Resource::~Resource() { Release(pp_resource_); }

// Adds no reference, since the caller's becomes this object's; passing 0 just lets go of the held
// one.
void Resource::PassRefFromConstructor(PP_Resource resource) {
  Release(pp_resource_);
  pp_resource_ = resource;
}

}  // namespace pp
