// The module class, the three entry points and the dispatch of the browser's per-instance calls.
//
// Every function the browser calls, through the entry points or the tables, catches whatever the
// program throws: an exception must not unwind into the browser. It then answers failure.
#include "ppapi/cpp/module.h"

#include <exception>
#include <iostream>

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppp.h"
#include "ppapi/c/ppp_input_event.h"
#include "ppapi/c/ppp_instance.h"
#include "ppapi/c/ppp_messaging.h"
#include "ppapi/cpp/input_event.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module_impl.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/url_loader.h"
#include "ppapi/cpp/var.h"

namespace pp {
namespace {

// The module of the process; owned here from a successful initialisation until shut-down.
Module* g_module = nullptr;

// Null means either that no module is held or that handle is not in the table, so a call that
// comes after DidDestroy or shut-down ends at its caller's null test.
Instance* FindInstance(PP_Instance handle) {
  return g_module ? g_module->InstanceForPPInstance(handle) : nullptr;
}

// Runs call, answering its result, or failed when it throws; what was thrown goes to standard
// error with the name of the call.
template <typename Result, typename Call>
Result Guarded(const char* name, Result failed, Call call) noexcept {
  try {
    return call();
  } catch (const std::exception& e) {
    // Writing to the stream may itself throw, and an exception leaving this noexcept function
    // would end the process through std::terminate, so a failed report is dropped.
    try {
      std::cerr << "pp: " << name << " threw: " << e.what() << std::endl;
    } catch (...) {
    }
  } catch (...) {
    // Anything not derived from std::exception, such as a thrown int, ends here and has no text to
    // print.
    try {
      std::cerr << "pp: " << name << " threw" << std::endl;
    } catch (...) {
    }
  }
  return failed;
}

PP_Bool Instance_DidCreate(PP_Instance handle, uint32_t argc, const char* argn[],
                           const char* argv[]) {
  return Guarded("DidCreate", PP_FALSE, [&] {
    if (!g_module) return PP_FALSE;
    Instance* instance = g_module->CreateInstance(handle);
    if (!instance) return PP_FALSE;
    // The instance is entered before Init, so calls for this handle made while Init runs already
    // find it. If entering throws, DidDestroy could never find the instance, so it is deleted
    // here; Guarded then answers PP_FALSE.
    try {
      g_module->AddInstance(handle, instance);
    } catch (...) {
      delete instance;
      throw;
    }
    // A refused or failed Init leaves the instance entered, to be deleted by DidDestroy.
    return instance->Init(argc, argn, argv) ? PP_TRUE : PP_FALSE;
  });
}

void Instance_DidDestroy(PP_Instance handle) {
  // Guarded has to answer something, so the functions without a result use 0 and discard it.
  Guarded("DidDestroy", 0, [&] {
    Instance* instance = FindInstance(handle);
    if (!instance) return 0;
    // The entry goes first, so a call for this handle during the destructor finds no instance
    // instead of a half-destroyed one.
    g_module->RemoveInstance(handle);
    delete instance;
    return 0;
  });
}

void Instance_DidChangeView(PP_Instance handle, const PP_Rect* position, const PP_Rect* clip) {
  Guarded("DidChangeView", 0, [&] {
    Instance* instance = FindInstance(handle);
    if (instance && position && clip) instance->DidChangeView(Rect(*position), Rect(*clip));
    return 0;
  });
}

void Instance_DidChangeFocus(PP_Instance handle, PP_Bool has_focus) {
  Guarded("DidChangeFocus", 0, [&] {
    if (Instance* instance = FindInstance(handle)) instance->DidChangeFocus(has_focus == PP_TRUE);
    return 0;
  });
}

PP_Bool Instance_HandleDocumentLoad(PP_Instance handle, PP_Resource url_loader) {
  return Guarded("HandleDocumentLoad", PP_FALSE, [&] {
    Instance* instance = FindInstance(handle);
    if (!instance) return PP_FALSE;
    // The temporary loader holds its own reference only for the length of this call; an instance
    // that needs the loader later must keep a copy.
    return instance->HandleDocumentLoad(URLLoader(url_loader)) ? PP_TRUE : PP_FALSE;
  });
}

void Messaging_HandleMessage(PP_Instance handle, PP_Var message) {
  Guarded("HandleMessage", 0, [&] {
    if (Instance* instance = FindInstance(handle)) instance->HandleMessage(Var(message));
    return 0;
  });
}

PP_Bool InputEvent_HandleInputEvent(PP_Instance handle, PP_Resource event) {
  return Guarded("HandleInputEvent", PP_FALSE, [&] {
    Instance* instance = FindInstance(handle);
    if (!instance) return PP_FALSE;
    return instance->HandleInputEvent(InputEvent(event)) ? PP_TRUE : PP_FALSE;
  });
}

// The initialisers are matched to the struct's fields by position, so their order matters. The
// tables have static storage and do not depend on the module's life.
const PPP_Instance kInstanceInterface = {
    &Instance_DidCreate,      &Instance_DidDestroy,         &Instance_DidChangeView,
    &Instance_DidChangeFocus, &Instance_HandleDocumentLoad,
};
const PPP_Messaging kMessagingInterface = {&Messaging_HandleMessage};
const PPP_InputEvent kInputEventInterface = {&InputEvent_HandleInputEvent};

}  // namespace

Module::Module() = default;

Module::~Module() = default;

Module* Module::Get() { return g_module; }

bool Module::InternalInit(PP_Module module, PPB_GetInterface get_browser_interface) {
  pp_module_ = module;
  get_browser_interface_ = get_browser_interface;
  // GetBrowserInterface reads the stored getter, so the assignment above must come first. A null
  // getter fails just as a missing core does.
  const void* core = get_browser_interface ? GetBrowserInterface(PPB_CORE_INTERFACE) : nullptr;
  if (!core) return false;
  core_ = std::make_unique<Core>(static_cast<const PPB_Core*>(core));
  return true;
}

bool Module::Init() { return true; }

const void* Module::GetBrowserInterface(const char* name) {
  auto found = browser_interfaces_.find(name);
  if (found != browser_interfaces_.end()) return found->second;
  const void* table = get_browser_interface_ ? get_browser_interface_(name) : nullptr;
  // A null answer is cached too: an interface missing at the first request stays missing for this
  // module's life, and the browser is not asked again.
  browser_interfaces_.emplace(name, table);
  return table;
}

const void* Module::GetPluginInterface(const char* name) {
  const std::string key(name);
  // The built-in names are compared first, so a table added under one of them is never handed out.
  if (key == PPP_INSTANCE_INTERFACE) return &kInstanceInterface;
  if (key == PPP_MESSAGING_INTERFACE) return &kMessagingInterface;
  if (key == PPP_INPUT_EVENT_INTERFACE) return &kInputEventInterface;
  auto found = additional_interfaces_.find(key);
  return found == additional_interfaces_.end() ? nullptr : found->second;
}

void Module::AddPluginInterface(const std::string& name, const void* table) {
  // Only the pointer is kept, so the table must outlive its use by the browser. Adding a name
  // again replaces the earlier table.
  additional_interfaces_[name] = table;
}

Instance* Module::InstanceForPPInstance(PP_Instance instance) const {
  auto found = current_instances_.find(instance);
  return found == current_instances_.end() ? nullptr : found->second;
}

}  // namespace pp

extern "C" {

int32_t PPP_InitializeModule(PP_Module module, PPB_GetInterface get_browser_interface) {
  return pp::Guarded("PPP_InitializeModule", int32_t{PP_ERROR_FAILED}, [&]() -> int32_t {
    pp::Module* candidate = pp::CreateModule();
    if (!candidate) return PP_ERROR_FAILED;
    // The module must be reachable while Init runs, as every wrapper finds it through Module::Get.
    pp::g_module = candidate;
    bool ready = false;
    try {
      // Init runs only if InternalInit succeeded, so core() is not null inside a program's Init.
      ready = candidate->InternalInit(module, get_browser_interface) && candidate->Init();
    } catch (...) {
      // The global is cleared before the delete, so Module::Get never answers a module under
      // destruction. The rethrow lets Guarded report the error and answer PP_ERROR_FAILED.
      pp::g_module = nullptr;
      delete candidate;
      throw;
    }
    if (!ready) {
      pp::g_module = nullptr;
      delete candidate;
      return PP_ERROR_FAILED;
    }
    return PP_OK;
  });
}

void PPP_ShutdownModule(void) {
  pp::Guarded("PPP_ShutdownModule", 0, [] {
    pp::Module* module = pp::g_module;
    // From here on get_interface answers null, even while the module's destructor runs. Without a
    // held module the delete below gets null and does nothing.
    pp::g_module = nullptr;
    delete module;
    return 0;
  });
}

const void* PPP_GetInterface(const char* interface_name) {
  // The lambda names its return type because nullptr and a const void* would otherwise deduce two
  // different types.
  return pp::Guarded("PPP_GetInterface", static_cast<const void*>(nullptr), [&]() -> const void* {
    if (!pp::g_module || !interface_name) return nullptr;
    return pp::g_module->GetPluginInterface(interface_name);
  });
}

}  // extern "C"
