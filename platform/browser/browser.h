// An in-process browser: the browser side of the plug-in interface, in memory.
//
// It loads the module through its three entry points, makes embedding elements, and drives the
// module only through the PPP interfaces, as a real browser would. It implements every PPB
// interface the module may ask for, with reference-counted resources and variables, a main-thread
// task queue on a virtual clock, and for each element its position, its bound context and what it
// shows on screen (the pixels of the last completed flush). Switches in Options give each failure a
// browser can give. It checks the contract and aborts loudly when the module breaks it (a call off
// the main thread, a second flush while one is in flight).
//
// One Browser may exist at a time; it is the process's browser until destroyed. Not thread-safe:
// but for CallOnMainThread, all calls belong on the thread that made it.
#ifndef PLATFORM_BROWSER_BROWSER_H_
#define PLATFORM_BROWSER_BROWSER_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_var.h"
#include "ppapi/c/ppb_input_event.h"

namespace browser {

struct Options {
  // Interface names that the browser does not offer, e.g. "PPB_Graphics2D;1.0".
  std::set<std::string> missing_interfaces;
  bool fail_bind = false;           // BindGraphics answers PP_FALSE
  bool fail_context = false;        // Graphics2D.Create answers 0
  bool refuse_image = false;        // ImageData.Create answers 0
  int32_t image_row_padding = 0;    // bytes added to every image row beyond 4 * width
  // Flush completions wait in a list until DeliverHeldFlushes, so that they can arrive late.
  bool hold_flushes = false;
  // Delivers input events of every class, asked for or not.
  bool deliver_unrequested_events = false;
  // What a new image that is not cleared holds, in every byte.
  uint8_t uncleared_image_byte = 0;
};

// Pixels as an element shows them: rows from the top, 4 bytes a pixel (blue, green, red, alpha).
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;

  uint32_t Pixel(int32_t x, int32_t y) const;  // the word 0xAARRGGBB
};

// A message that the module posted to the page.
struct PostedMessage {
  PP_Instance instance;
  PP_VarType type;
  std::string text;  // the text of a string; empty otherwise
};

class Browser {
 public:
  explicit Browser(Options options = Options());
  // Destroys every live element, shuts the module down if loaded, and runs what is still queued.
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // --- The module.
  // PPP_InitializeModule; answers its result. On PP_OK the module's PPP tables are fetched.
  int32_t LoadModule();
  // PPP_ShutdownModule. Elements are not destroyed first, as a browser that is torn down would not.
  void ShutdownModule();
  bool module_loaded() const;
  // PPP_GetInterface, passed through.
  const void* ModuleInterface(const char* name) const;

  // --- Elements. Calls for a destroyed or unknown handle still reach the module, as a browser's
  // late calls would.
  // Makes an element: DidCreate with the attributes. The handle is made even when the module
  // refuses; last_create_result() tells.
  PP_Instance Embed(const std::vector<std::pair<std::string, std::string>>& attributes = {});
  bool last_create_result() const;
  // Moves or resizes the element: DidChangeView with position and a clip of the visible part.
  void ChangeView(PP_Instance instance, const PP_Rect& position);
  void ChangeView(PP_Instance instance, const PP_Rect& position, const PP_Rect& clip);
  void ChangeFocus(PP_Instance instance, bool has_focus);
  bool DocumentLoad(PP_Instance instance);
  // Posts a string message; HandleMessage sees a variable holding the text.
  void PostString(PP_Instance instance, const std::string& text);
  // Posts a variable that is no string: undefined, null, bool, int32, double as they are.
  void PostValue(PP_Instance instance, const PP_Var& value);
  // Posts an array or dictionary variable; json is kept only as its description.
  void PostArray(PP_Instance instance, const std::string& json);
  void PostDictionary(PP_Instance instance, const std::string& json);
  // Sends an input event; answers what the module answered, false when it was not delivered
  // (a class the element did not ask for, or no PPP_InputEvent).
  bool SendMouse(PP_Instance instance, PP_InputEvent_Type type,
                 PP_InputEvent_MouseButton button = PP_INPUTEVENT_MOUSEBUTTON_LEFT,
                 uint32_t modifiers = 0);
  bool SendKey(PP_Instance instance, PP_InputEvent_Type type, uint32_t modifiers = 0);
  // DidDestroy; the browser then drops its own references for the element.
  void Destroy(PP_Instance instance);

  // --- The main loop.
  // Runs queued tasks in order of due time, moving the virtual clock to each, until none is left.
  // Answers how many ran.
  int RunUntilIdle();
  // Queues every held flush completion (Options::hold_flushes); answers how many.
  int DeliverHeldFlushes();

  // --- What the page and the user see.
  const std::vector<PostedMessage>& messages() const;
  // The texts posted by one element since the last call, in order; they leave the list.
  std::vector<std::string> TakeMessages(PP_Instance instance);
  // A copy of the pixels of the element's last completed flush; 0x0 before any.
  Picture Screen(PP_Instance instance) const;
  PP_Rect Position(PP_Instance instance) const;
  uint32_t RequestedEventClasses(PP_Instance instance) const;

  // --- Bookkeeping, for leak and contract checks.
  int live_resources() const;
  int live_vars() const;
  int flushes_started() const;
  int binds() const;
  int64_t now_ms() const;

  struct State;  // the browser's side of everything; browser.cc

 private:
  std::unique_ptr<State> state_;
};

}  // namespace browser

#endif  // PLATFORM_BROWSER_BROWSER_H_
