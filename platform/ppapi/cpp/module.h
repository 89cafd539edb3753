// The module: the one object of the process through which the browser reaches the program.
//
// The program defines pp::CreateModule to make its module; the entry points of ppapi/c/ppp.h call
// it once, initialise it and hold it until shut-down. The module keeps the browser's interfaces
// (each looked up on its first use and cached) and the table of live instances.
#ifndef PPAPI_CPP_MODULE_H_
#define PPAPI_CPP_MODULE_H_

#include <array>
#include <map>
#include <memory>
#include <string>

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_module.h"
#include "ppapi/c/ppb.h"
#include "ppapi/cpp/core.h"

namespace pp {

class Instance;

class Module {
 public:
  using InstanceMap = std::map<PP_Instance, Instance*>;

  Module();
  // Releases the core and both tables; instances still in the instance table are not deleted.
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The module held by the process, or null before initialisation and after shut-down.
  static Module* Get();

  // Stores the handle and the getter and fetches "PPB_Core;1.0"; false when the browser has none.
  bool InternalInit(PP_Module module, PPB_GetInterface get_browser_interface);

  // Called after InternalInit; false fails the module's initialisation.
  virtual bool Init();
  // Makes the instance for one embedding element. The platform owns the result.
  virtual Instance* CreateInstance(PP_Instance instance) = 0;

  PP_Module pp_module() const { return pp_module_; }
  PPB_GetInterface get_browser_interface() const { return get_browser_interface_; }
  // The browser's table for name, or null. Looked up once per name and cached.
  const void* GetBrowserInterface(const char* name);
  // The same for the wrappers' own interfaces, cached by slot so that a call costs no lookup.
  static constexpr int kCachedInterfaces = 7;
  const void* CachedBrowserInterface(int slot, const char* name) {
    if (!cache_filled_[slot]) {
      cache_[slot] = GetBrowserInterface(name);
      cache_filled_[slot] = true;
    }
    return cache_[slot];
  }
  Core* core() { return core_.get(); }

  // The module's own tables for the browser: the three dispatch tables, then any added ones.
  const void* GetPluginInterface(const char* name);
  void AddPluginInterface(const std::string& name, const void* table);

  // The instance registered under handle, or null.
  Instance* InstanceForPPInstance(PP_Instance instance) const;
  const InstanceMap& current_instances() const { return current_instances_; }
  void AddInstance(PP_Instance handle, Instance* instance) { current_instances_[handle] = instance; }
  void RemoveInstance(PP_Instance handle) { current_instances_.erase(handle); }

 private:
  PP_Module pp_module_ = 0;
  PPB_GetInterface get_browser_interface_ = nullptr;
  std::unique_ptr<Core> core_;
  std::map<std::string, const void*> browser_interfaces_;
  std::array<const void*, kCachedInterfaces> cache_{};
  std::array<bool, kCachedInterfaces> cache_filled_{};
  std::map<std::string, const void*> additional_interfaces_;
  InstanceMap current_instances_;
};

// Defined once by the program: makes its module. Called once by PPP_InitializeModule.
Module* CreateModule();

}  // namespace pp

#endif  // PPAPI_CPP_MODULE_H_
