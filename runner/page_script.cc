// Reading page scripts and playing them on the in-process browser.
#include "runner/page_script.h"

#include <set>
#include <utility>

#include "ppapi/c/pp_errors.h"
#include "runner/json_reader.h"
#include "runner/png_writer.h"

namespace runner {
namespace {

using Kind = JsonValue::Kind;

// A word of the script and the constant it stands for. The value is a plain int32_t so that one
// ReadWord serves tables of different enums; the caller casts it back.
struct Word {
  const char* name;
  int32_t value;
};

// "down" and "up" also appear in kKeyTypes with other constants, so the action decides which table
// is searched. The order of the entries is the order in which an error message lists them.
constexpr Word kMouseTypes[] = {
    {"down", PP_INPUTEVENT_TYPE_MOUSEDOWN},   {"up", PP_INPUTEVENT_TYPE_MOUSEUP},
    {"move", PP_INPUTEVENT_TYPE_MOUSEMOVE},   {"enter", PP_INPUTEVENT_TYPE_MOUSEENTER},
    {"leave", PP_INPUTEVENT_TYPE_MOUSELEAVE}, {"wheel", PP_INPUTEVENT_TYPE_WHEEL},
};
constexpr Word kKeyTypes[] = {
    {"down", PP_INPUTEVENT_TYPE_KEYDOWN},
    {"up", PP_INPUTEVENT_TYPE_KEYUP},
    {"char", PP_INPUTEVENT_TYPE_CHAR},
};
constexpr Word kButtons[] = {
    {"left", PP_INPUTEVENT_MOUSEBUTTON_LEFT},
    {"middle", PP_INPUTEVENT_MOUSEBUTTON_MIDDLE},
    {"right", PP_INPUTEVENT_MOUSEBUTTON_RIGHT},
};
// These values are bits that ReadModifiers combines, unlike the tables above, from which one entry
// is picked.
constexpr Word kModifiers[] = {
    {"shift", PP_INPUTEVENT_MODIFIER_SHIFTKEY},
    {"control", PP_INPUTEVENT_MODIFIER_CONTROLKEY},
    {"alt", PP_INPUTEVENT_MODIFIER_ALTKEY},
    {"meta", PP_INPUTEVENT_MODIFIER_METAKEY},
};

// The member that names an action's element also names the action; the other members each action
// takes, all required but those marked optional.
struct Shape {
  const char* key;
  Action::Kind kind;
  std::vector<std::string> required;
  std::vector<std::string> optional;
};

// Built on the first call and kept until the program ends, so the pointer Read keeps to a shape
// stays valid. A new action needs an entry here, a case in Read and one in Play, and its name in
// the "no action" message. For "post" both members are optional here because the rule that exactly
// one must be given is checked in ReadPost.
const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"embed", Action::Kind::kEmbed, {"width", "height"}, {}},
      {"view", Action::Kind::kView, {"x", "y", "width", "height"}, {}},
      {"post", Action::Kind::kPost, {}, {"text", "value"}},
      {"mouse", Action::Kind::kMouse, {"type"}, {"button", "modifiers"}},
      {"key", Action::Kind::kKey, {"type"}, {"modifiers"}},
      {"snapshot", Action::Kind::kSnapshot, {"out"}, {}},
      {"destroy", Action::Kind::kDestroy, {}, {}},
  };
  return shapes;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Reads one line's object into an action; false with a reason (without the line number).
class LineReader {
 public:
  explicit LineReader(const JsonValue& object) : object_(object) {}

  // The order of the checks matters. The members are compared with the action's shape before any
  // value is read, so the helpers below can use the result of Find for a required member without
  // testing it for null.
  bool Read(Action* action, std::string* error) {
    error_ = error;
    if (object_.kind != Kind::kObject) return Fail("an action must be a JSON object");
    // Find answers the first of two equal names, so without this check a second one would be
    // dropped without a word.
    std::set<std::string> seen;
    for (const auto& member : object_.members)
      if (!seen.insert(member.first).second)
        return Fail("member " + Quoted(member.first) + " twice");

    const Shape* shape = nullptr;
    // The search goes on after a match in order to catch a second action: {"view": "a", "post":
    // "b"} is refused with both names.
    for (const Shape& candidate : Shapes()) {
      if (!object_.Find(candidate.key)) continue;
      if (shape)
        return Fail("one action a line: both " + Quoted(shape->key) + " and " +
                    Quoted(candidate.key));
      shape = &candidate;
    }
    if (!shape)
      return Fail(
          "no action: expected one of \"embed\", \"view\", \"post\", \"mouse\", \"key\", "
          "\"snapshot\" or \"destroy\"");
    for (const auto& member : object_.members) {
      const std::string& name = member.first;
      // Refusing unknown members turns a misspelled optional one, such as "modifier", into an
      // error instead of an action played without it.
      if (name != shape->key && !Has(shape->required, name) && !Has(shape->optional, name))
        return Fail("member " + Quoted(name) + " is not one of a " + Quoted(shape->key) +
                    " action");
    }
    for (const std::string& name : shape->required)
      if (!object_.Find(name)) return Fail(Quoted(shape->key) + " needs " + Quoted(name));

    action->kind = shape->kind;
    if (!ReadName(shape->key, &action->element)) return false;
    switch (shape->kind) {
      case Action::Kind::kEmbed:
        // An element starts at the page's origin; only a later "view" can move it.
        action->view.point = {0, 0};
        return ReadSide("width", &action->view.size.width) &&
               ReadSide("height", &action->view.size.height);
      // The position may be negative, but the sides may not. The && chain stops at the first bad
      // member, so its reason is not overwritten by a later one.
      case Action::Kind::kView:
        return ReadInt("x", &action->view.point.x) && ReadInt("y", &action->view.point.y) &&
               ReadSide("width", &action->view.size.width) &&
               ReadSide("height", &action->view.size.height);
      case Action::Kind::kPost:
        return ReadPost(action);
      case Action::Kind::kMouse: {
        int32_t value = PP_INPUTEVENT_TYPE_UNDEFINED;
        if (!ReadWord("type", kMouseTypes, &value)) return false;
        action->event_type = static_cast<PP_InputEvent_Type>(value);
        // Reset because value still holds the event type; an action without "button" then gets
        // NONE.
        value = PP_INPUTEVENT_MOUSEBUTTON_NONE;
        if (object_.Find("button") && !ReadWord("button", kButtons, &value)) return false;
        action->button = static_cast<PP_InputEvent_MouseButton>(value);
        return ReadModifiers(&action->modifiers);
      }
      case Action::Kind::kKey: {
        int32_t value = PP_INPUTEVENT_TYPE_UNDEFINED;
        if (!ReadWord("type", kKeyTypes, &value)) return false;
        action->event_type = static_cast<PP_InputEvent_Type>(value);
        return ReadModifiers(&action->modifiers);
      }
      case Action::Kind::kSnapshot:
        if (!ReadString("out", &action->out)) return false;
        if (action->out.empty()) return Fail("\"out\" must name a file");
        return true;
      case Action::Kind::kDestroy:
        return true;
    }
    return true;
  }

 private:
  static bool Has(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& candidate : names)
      if (candidate == name) return true;
    return false;
  }

  bool Fail(const std::string& why) {
    *error_ = why;
    return false;
  }

  // Expects the member to be there: Find's answer is dereferenced at once. The same holds for
  // ReadInt and ReadWord, so an optional member has to be looked up before they are called.
  bool ReadString(const char* name, std::string* out) {
    const JsonValue& value = *object_.Find(name);
    if (value.kind != Kind::kString) return Fail(Quoted(name) + " must be a string");
    *out = value.string;
    return true;
  }

  // Names go before a tab at the start of output lines, so they hold no control characters.
  bool ReadName(const char* key, std::string* out) {
    if (!ReadString(key, out)) return false;
    if (out->empty()) return Fail("an element's name must not be empty");
    // The cast keeps the bytes of UTF-8 names, 0x80 and up, from counting as control characters
    // where char is signed.
    for (char c : *out)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        return Fail("an element's name must not hold control characters");
    return true;
  }

  bool ReadInt(const char* name, int32_t* out) {
    const JsonValue& value = *object_.Find(name);
    if (!value.IsInt32()) return Fail(Quoted(name) + " must be a whole number of 32 bits");
    *out = static_cast<int32_t>(value.number);
    return true;
  }

  // Zero is allowed here, while --size on the command line asks for at least 1.
  bool ReadSide(const char* name, int32_t* out) {
    if (!ReadInt(name, out)) return false;
    if (*out < 0 || *out > kMaxElementSide)
      return Fail(Quoted(name) + " must lie from 0 to " + std::to_string(kMaxElementSide));
    return true;
  }

  // The size of the table is deduced from the argument, so a table can grow without a change here.
  // *out is written only on a match, and a value that is not a string matches nothing.
  template <size_t N>
  bool ReadWord(const char* name, const Word (&words)[N], int32_t* out) {
    const JsonValue& value = *object_.Find(name);
    std::string list;
    for (size_t i = 0; i < N; ++i) {
      if (value.kind == Kind::kString && value.string == words[i].name) {
        *out = words[i].value;
        return true;
      }
      // Builds the list for the error while searching. For kButtons it ends as "left", "middle" or
      // "right".
      list += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + Quoted(words[i].name);
    }
    return Fail(Quoted(name) + " must be " + list);
  }

  // A missing list means no modifiers, which is why *out is cleared first. Naming one twice
  // changes nothing, since the bits are combined with OR.
  bool ReadModifiers(uint32_t* out) {
    *out = 0;
    const JsonValue* list = object_.Find("modifiers");
    if (!list) return true;
    if (list->kind != Kind::kArray) return Fail("\"modifiers\" must be a list");
    for (const JsonValue& element : list->elements) {
      bool known = false;
      for (const Word& word : kModifiers) {
        if (element.kind == Kind::kString && element.string == word.name) {
          *out |= static_cast<uint32_t>(word.value);
          known = true;
        }
      }
      // The message quotes the element as it was written, so a number or an object can be shown as
      // well as a string.
      if (!known)
        return Fail("a modifier must be \"shift\", \"control\", \"alt\" or \"meta\", not " +
                    element.text);
    }
    return true;
  }

  // Sets post_type and then one carrier: text for strings, arrays and dictionaries, scalar for the
  // rest. Play picks the browser call by the same split, so the two must stay in step.
  bool ReadPost(Action* action) {
    const JsonValue* text = object_.Find("text");
    const JsonValue* value = object_.Find("value");
    // The two tests are equal when both members are there or neither is, and both cases are
    // refused. A "value" of null still counts as given, because Find answers a pointer to it.
    if ((text != nullptr) == (value != nullptr))
      return Fail("\"post\" needs either \"text\" or \"value\"");
    if (text) {
      action->post_type = PP_VARTYPE_STRING;
      return ReadString("text", &action->text);
    }
    // What a page's script value becomes as a variable.
    switch (value->kind) {
      case Kind::kNull:
        action->post_type = PP_VARTYPE_NULL;
        action->scalar = PP_MakeNull();
        break;
      case Kind::kBool:
        action->post_type = PP_VARTYPE_BOOL;
        action->scalar = PP_MakeBool(value->boolean ? PP_TRUE : PP_FALSE);
        break;
      case Kind::kNumber:
        // So 5 and 1e2 are posted as int32 5 and 100, while 5.5, -0 and 1e10 are posted as
        // doubles.
        if (value->IsInt32()) {
          action->post_type = PP_VARTYPE_INT32;
          action->scalar = PP_MakeInt32(static_cast<int32_t>(value->number));
        } else {
          action->post_type = PP_VARTYPE_DOUBLE;
          action->scalar = PP_MakeDouble(value->number);
        }
        break;
      case Kind::kString:
        action->post_type = PP_VARTYPE_STRING;
        action->text = value->string;
        break;
      case Kind::kArray:
        action->post_type = PP_VARTYPE_ARRAY;
        // The source text is kept rather than the parsed elements; Play hands it to PostArray, and
        // an object's text to PostDictionary.
        action->text = value->text;
        break;
      case Kind::kObject:
        action->post_type = PP_VARTYPE_DICTIONARY;
        action->text = value->text;
        break;
    }
    return true;
  }

  const JsonValue& object_;
  std::string* error_ = nullptr;
};

bool IsBlank(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') return false;
  return true;
}

}  // namespace

// Checks a script as a whole before anything is played. Besides the form of each line it follows
// which names are embedded, and this is what lets Play look an element up without a test. On
// failure *actions still holds the lines before the bad one.
bool ParseScript(std::istream& in, std::vector<Action>* actions, std::string* error) {
  actions->clear();
  std::set<std::string> embedded;
  std::string line;
  // Blank lines are skipped but counted, so the number matches what an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    if (IsBlank(line)) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    JsonValue object;
    std::string why;
    if (!ReadJson(line, &object, &why)) {
      *error = where + "no JSON: " + why;
      return false;
    }
    Action action;
    action.line = number;
    if (!LineReader(object).Read(&action, &why)) {
      *error = where + why;
      return false;
    }
    if (action.kind == Action::Kind::kEmbed) {
      // Names are not taken out on "destroy". A destroyed element can therefore still be
      // addressed, but its name cannot be embedded a second time.
      if (!embedded.insert(action.element).second) {
        *error = where + "element " + Quoted(action.element) + " is embedded already";
        return false;
      }
    } else if (!embedded.count(action.element)) {
      *error = where + "no element " + Quoted(action.element) + " is embedded before this line";
      return false;
    }
    actions->push_back(std::move(action));
  }
  return true;
}

PagePlayer::PagePlayer(std::ostream& out, bool name_lines) : out_(out), name_lines_(name_lines) {}

// Must have answered true before Play is called, since Play uses browser_ without a test.
bool PagePlayer::Start(std::string* error) {
  browser_ = std::make_unique<browser::Browser>();
  const int32_t result = browser_->LoadModule();
  if (result != PP_OK) {
    *error = "the module did not load (result " + std::to_string(result) + ")";
    return false;
  }
  return true;
}

// Applies one action, lets the main loop run until idle and prints what was posted meanwhile, so
// the messages of one action come out before the next begins. That also happens when a snapshot
// fails, the one case that answers false.
bool PagePlayer::Play(const Action& action, std::string* error) {
  browser::Browser& page = *browser_;
  // Names that no embed made are refused when the script is read.
  const PP_Instance element =
      action.kind == Action::Kind::kEmbed ? 0 : elements_.at(action.element);
  bool written = true;
  switch (action.kind) {
    case Action::Kind::kEmbed: {
      const PP_Instance made = page.Embed();
      // The two maps are each other's inverse: elements_ finds the handle for later actions, and
      // names_ finds the name when PrintMessages meets a handle.
      elements_[action.element] = made;
      names_[made] = action.element;
      page.ChangeView(made, action.view);
      break;
    }
    case Action::Kind::kView:
      page.ChangeView(element, action.view);
      break;
    case Action::Kind::kPost:
      if (action.post_type == PP_VARTYPE_STRING)
        page.PostString(element, action.text);
      else if (action.post_type == PP_VARTYPE_ARRAY)
        page.PostArray(element, action.text);
      else if (action.post_type == PP_VARTYPE_DICTIONARY)
        page.PostDictionary(element, action.text);
      else
        page.PostValue(element, action.scalar);
      break;
    case Action::Kind::kMouse:
      page.SendMouse(element, action.event_type, action.button, action.modifiers);
      break;
    case Action::Kind::kKey:
      page.SendKey(element, action.event_type, action.modifiers);
      break;
    case Action::Kind::kSnapshot: {
      // The picture is taken when the action comes, after what came before it has run to idle.
      const browser::Picture shown = page.Screen(element);
      // An element with nothing on screen gives a picture without area. That is reported as an
      // error, and no file is written.
      if (shown.width == 0 || shown.height == 0) {
        *error = action.out + ": nothing to write: " +
                 (name_lines_ ? "element " + Quoted(action.element) : std::string("the element")) +
                 " has shown no picture yet";
        written = false;
      } else {
        written = WritePng(shown, action.out, error);
      }
      break;
    }
    // Both maps keep their entries, so later actions go to the old handle and messages from it are
    // still printed with its name.
    case Action::Kind::kDestroy:
      page.Destroy(element);
      break;
  }
  page.RunUntilIdle();
  PrintMessages();
  return written;
}

// printed_ counts the messages already written and is kept between calls, so each call prints only
// what was added since the last. This relies on the browser's list keeping its earlier entries in
// place.
void PagePlayer::PrintMessages() {
  const std::vector<browser::PostedMessage>& messages = browser_->messages();
  for (; printed_ < messages.size(); ++printed_) {
    const browser::PostedMessage& message = messages[printed_];
    if (name_lines_) {
      // A handle that no embed action made is printed as its number.
      auto name = names_.find(message.instance);
      out_ << (name == names_.end() ? std::to_string(message.instance) : name->second) << '\t';
    }
    out_ << message.text << '\n';
  }
  // Flushed after each action, so a program reading the output through a pipe gets the messages
  // without waiting for the run to end.
  out_.flush();
}

}  // namespace runner
