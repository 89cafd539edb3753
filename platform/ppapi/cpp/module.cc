// The module class, the three entry points and the dispatch of the browser's per-instance calls.
#include "ppapi/cpp/module.h"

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

// Null covers both no held module and an unknown handle, so callers need one check. A non-null
// result also proves that g_module is set, which Instance_DidDestroy relies on.
Instance* FindInstance(PP_Instance handle) {
  return g_module ? g_module->InstanceForPPInstance(handle) : nullptr;
}

PP_Bool Instance_DidCreate(PP_Instance handle, uint32_t argc, const char* argn[],
                           const char* argv[]) {
  if (!g_module) return PP_FALSE;
  Instance* instance = g_module->CreateInstance(handle);
  if (!instance) return PP_FALSE;
  // Registered before Init, so that a call arriving for this handle while Init runs finds the
  // instance. If Init refuses, the instance stays registered; Instance_DidDestroy is what removes
  // and deletes it.
  g_module->AddInstance(handle, instance);
  return instance->Init(argc, argn, argv) ? PP_TRUE : PP_FALSE;
}

void Instance_DidDestroy(PP_Instance handle) {
  Instance* instance = FindInstance(handle);
  if (!instance) return;
  // Removed from the table before the delete, so that a lookup made during the destructor finds
  // nothing rather than a half-destroyed object.
  g_module->RemoveInstance(handle);
  delete instance;
}

void Instance_DidChangeView(PP_Instance handle, const PP_Rect* position, const PP_Rect* clip) {
  Instance* instance = FindInstance(handle);
  // Both rectangles are dereferenced below, so a missing one drops the call.
  if (!instance || !position || !clip) return;
  instance->DidChangeView(Rect(*position), Rect(*clip));
}

void Instance_DidChangeFocus(PP_Instance handle, PP_Bool has_focus) {
  if (Instance* instance = FindInstance(handle)) instance->DidChangeFocus(has_focus == PP_TRUE);
}

PP_Bool Instance_HandleDocumentLoad(PP_Instance handle, PP_Resource url_loader) {
  Instance* instance = FindInstance(handle);
  if (!instance) return PP_FALSE;
  return instance->HandleDocumentLoad(URLLoader(url_loader)) ? PP_TRUE : PP_FALSE;
}

void Messaging_HandleMessage(PP_Instance handle, PP_Var message) {
  Instance* instance = FindInstance(handle);
  if (!instance) return;
  instance->HandleMessage(Var(message));
}

PP_Bool InputEvent_HandleInputEvent(PP_Instance handle, PP_Resource event) {
  Instance* instance = FindInstance(handle);
  if (!instance) return PP_FALSE;
  // The temporary holds a reference of its own for the length of the call; an instance that wants
  // the event for longer must copy it.
  return instance->HandleInputEvent(InputEvent(event)) ? PP_TRUE : PP_FALSE;
}

// The entries are positional and must follow the member order of PPP_Instance_1_0. Static storage
// keeps the address valid for as long as the browser may use it.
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
  // Stored before the lookup below, because GetBrowserInterface reads the getter from this member.
  get_browser_interface_ = get_browser_interface;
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
  // A null answer is cached too, so a name the browser lacks is not asked for again.
  browser_interfaces_.emplace(name, table);
  return table;
}

// Names are compared by content. The built-in ones come first, so a table added under one of them
// is not returned. The name must not be null, as a std::string is built from it.
const void* Module::GetPluginInterface(const char* name) {
  const std::string key(name);
  if (key == PPP_INSTANCE_INTERFACE) return &kInstanceInterface;
  if (key == PPP_MESSAGING_INTERFACE) return &kMessagingInterface;
  if (key == PPP_INPUT_EVENT_INTERFACE) return &kInputEventInterface;
  auto found = additional_interfaces_.find(key);
  return found == additional_interfaces_.end() ? nullptr : found->second;
}

// Replaces an earlier table of the same name. Only the pointer is kept, so the caller's table must
// outlive its use by the browser.
void Module::AddPluginInterface(const std::string& name, const void* table) {
  additional_interfaces_[name] = table;
}

Instance* Module::InstanceForPPInstance(PP_Instance instance) const {
  // Uses find, as operator[] would insert a null entry for an unknown handle.
  auto found = current_instances_.find(instance);
  return found == current_instances_.end() ? nullptr : found->second;
}

}  // namespace pp

extern "C" {

int32_t PPP_InitializeModule(PP_Module module, PPB_GetInterface get_browser_interface) {
  pp::Module* candidate = pp::CreateModule();
  if (!candidate) return PP_ERROR_FAILED;
  // The module must be reachable while Init runs, as every wrapper finds it through Module::Get.
  pp::g_module = candidate;
  // The order matters: Init may use the core that InternalInit sets up, and is skipped when that
  // fails.
  if (!candidate->InternalInit(module, get_browser_interface) || !candidate->Init()) {
    pp::g_module = nullptr;
    delete candidate;
    return PP_ERROR_FAILED;
  }
  return PP_OK;
}

void PPP_ShutdownModule(void) {
  pp::Module* module = pp::g_module;
  // Cleared before the delete, so a Resource destroyed along with the module finds no module and
  // skips its release instead of calling through a core that is being torn down. With no module
  // held, the delete does nothing.
  pp::g_module = nullptr;
  delete module;
}

const void* PPP_GetInterface(const char* interface_name) {
  if (!pp::g_module || !interface_name) return nullptr;
  return pp::g_module->GetPluginInterface(interface_name);
}

}  // extern "C"
