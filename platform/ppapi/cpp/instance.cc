/*
 * Gives the defaults for the browser's calls and carries an instance's own requests to the
 * browser. Incoming calls come from the dispatch functions of module.cc, which find the object by
 * its handle. Outgoing ones pass pp_instance_ to a table from get_interface, so they need the
 * module to be held.
 */
#include "ppapi/cpp/instance.h"

#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/input_event.h"
#include "ppapi/cpp/module_impl.h"
#include "ppapi/cpp/url_loader.h"
#include "ppapi/cpp/var.h"

namespace pp {

Instance::Instance(PP_Instance instance) : pp_instance_(instance) {}

Instance::~Instance() = default;

// True makes Instance_DidCreate accept the element; the attributes are ignored.
bool Instance::Init(uint32_t, const char*[], const char*[]) { return true; }

void Instance::DidChangeView(const Rect&, const Rect&) {}

void Instance::DidChangeFocus(bool) {}

bool Instance::HandleInputEvent(const InputEvent&) { return false; }

bool Instance::HandleDocumentLoad(const URLLoader&) { return false; }

void Instance::HandleMessage(const Var&) {}

bool Instance::BindGraphics(const Graphics2D& graphics) {
  const PPB_Instance* browser = get_interface<PPB_Instance>();
  // A missing table gives false before any call is made. A null context is passed on as handle 0.
  return browser && browser->BindGraphics(pp_instance_, graphics.pp_resource()) == PP_TRUE;
}

void Instance::PostMessage(const Var& message) {
  if (const PPB_Messaging* browser = get_interface<PPB_Messaging>())
    browser->PostMessage(pp_instance_, message.pp_var());
}

int32_t Instance::RequestInputEvents(uint32_t event_classes) {
  const PPB_InputEvent* browser = get_interface<PPB_InputEvent>();
  return browser ? browser->RequestInputEvents(pp_instance_, event_classes) : PP_ERROR_NOINTERFACE;
}

// In filtering mode the answer of HandleInputEvent decides whether the page gets the event as
// well.
int32_t Instance::RequestFilteringInputEvents(uint32_t event_classes) {
  const PPB_InputEvent* browser = get_interface<PPB_InputEvent>();
  return browser ? browser->RequestFilteringInputEvents(pp_instance_, event_classes)
                 : PP_ERROR_NOINTERFACE;
}

void Instance::ClearInputEventRequest(uint32_t event_classes) {
  if (const PPB_InputEvent* browser = get_interface<PPB_InputEvent>())
    browser->ClearInputEventRequest(pp_instance_, event_classes);
}

}  // namespace pp
