// A page script: one JSON object a line, each an action of the page or the user, and the player
// that applies the actions to the module in the in-process browser.
#ifndef VORMALIN_RUNNER_PAGE_SCRIPT_H_
#define VORMALIN_RUNNER_PAGE_SCRIPT_H_

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_var.h"
#include "ppapi/c/ppb_input_event.h"

namespace runner {

// Scripts are written by hand; a line nested deeper than this is a mistake.
constexpr int kMaxScriptDepth = 64;

// The largest element side the runner makes: beyond any page's element, and small enough that the
// browser's copies of a picture fit in an x86-32 process.
constexpr int32_t kMaxElementSide = 4096;

struct Action {
  enum class Kind { kEmbed, kView, kPost, kPostTexts, kMouse, kKey, kSnapshot, kDestroy };

  Kind kind = Kind::kEmbed;
  int line = 0;         // in the script, from 1
  std::string element;  // the element's name in the script

  PP_Rect view = {};  // kEmbed (at 0, 0) and kView

  // kPost: a string (text holds it), an array or a dictionary (text holds its JSON), or a value
  // held by the variable itself (scalar).
  PP_VarType post_type = PP_VARTYPE_STRING;
  PP_Var scalar = {};
  std::string text;
  std::vector<std::string> texts;  // kPostTexts: string messages posted back to back

  PP_InputEvent_Type event_type = PP_INPUTEVENT_TYPE_UNDEFINED;       // kMouse and kKey
  PP_InputEvent_MouseButton button = PP_INPUTEVENT_MOUSEBUTTON_NONE;  // kMouse
  uint32_t modifiers = 0;                                             // kMouse and kKey

  std::string out;  // kSnapshot: the picture's path
};

// Reads a whole script. Blank lines are skipped. On the first bad line answers false with a
// one-line reason that starts with "line N: ". Element names are checked here, in script order: an
// action must name an element embedded on an earlier line, and a name is embedded once.
bool ParseScript(std::istream& in, std::vector<Action>* actions, std::string* error);

// Plays actions on a module of its own. Every message the module posts is written to out as one
// line, "name<TAB>text" (or the text alone without name_lines), as soon as the action that caused
// it has run to idle.
class PagePlayer {
 public:
  PagePlayer(std::ostream& out, bool name_lines);
  // Loads the module; false with a reason when it refuses to load.
  bool Start(std::string* error);
  // Applies one action and runs the main loop until idle. False with a reason only when a
  // snapshot cannot be written.
  bool Play(const Action& action, std::string* error);

 private:
  void PrintMessages();

  std::ostream& out_;
  const bool name_lines_;
  std::unique_ptr<browser::Browser> browser_;
  std::map<std::string, PP_Instance> elements_;
  std::map<PP_Instance, std::string> names_;
  size_t printed_ = 0;  // messages of the browser already written
};

}  // namespace runner

#endif  // VORMALIN_RUNNER_PAGE_SCRIPT_H_
