// One plug-in instance: the program's object for one embedding element. The browser's calls for
// the element reach its virtual methods on the main thread; their defaults do nothing.
#ifndef PPAPI_CPP_INSTANCE_H_
#define PPAPI_CPP_INSTANCE_H_

#include <cstdint>

#include "ppapi/c/pp_instance.h"
#include "ppapi/cpp/rect.h"

namespace pp {

class Graphics2D;
class InputEvent;
class URLLoader;
class Var;

class Instance {
 public:
  explicit Instance(PP_Instance instance);
  virtual ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  PP_Instance pp_instance() const { return pp_instance_; }

  // Right after creation, with the element's attributes (borrowed for the call). Default: true.
  virtual bool Init(uint32_t argc, const char* argn[], const char* argv[]);
  // The element's position or clip changed. Default: nothing.
  virtual void DidChangeView(const Rect& position, const Rect& clip);
  // Default: nothing.
  virtual void DidChangeFocus(bool has_focus);
  // One event of a requested class; true when handled. Default: false.
  virtual bool HandleInputEvent(const InputEvent& event);
  // Default: false.
  virtual bool HandleDocumentLoad(const URLLoader& url_loader);
  // One message from the page. Default: nothing.
  virtual void HandleMessage(const Var& message);

  // Through "PPB_Instance;1.0"; false when the browser refuses or offers no such interface.
  bool BindGraphics(const Graphics2D& graphics);
  // Through "PPB_Messaging;1.0"; nothing is sent without it.
  void PostMessage(const Var& message);
  // Through "PPB_InputEvent;1.0"; PP_ERROR_NOINTERFACE without it.
  int32_t RequestInputEvents(uint32_t event_classes);
  int32_t RequestFilteringInputEvents(uint32_t event_classes);
  void ClearInputEventRequest(uint32_t event_classes);

 private:
  PP_Instance pp_instance_;
};

}  // namespace pp

#endif  // PPAPI_CPP_INSTANCE_H_
