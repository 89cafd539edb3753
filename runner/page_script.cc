// Reading page scripts and playing them on the in-process browser.
#include "runner/page_script.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "ppapi/c/pp_errors.h"
#include "runner/png_writer.h"

namespace runner {
namespace {

// Members keep the order they were written in, so that a posted dictionary's description reads
// as the script wrote it.
using Json = nlohmann::ordered_json;

// Pairs a script's spelling with a PPAPI constant. The value is a plain int32_t so that one type
// serves the tables for several enums; readers cast it back to the enum they need.
struct Word {
  const char* name;
  int32_t value;
};

// ReadWord lists a table's names in table order when it refuses a word, so the order here shows in
// error messages.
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
// These values are flag bits, unlike those of the tables above, so ReadModifiers can combine
// several in one mask.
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

const std::vector<Shape>& Shapes() {
  // Built on the first call and shared from then on. When a line names two actions, the message
  // gives them in this order, not the line's: "mouse" before "post" on the line still reads both
  // "post" and "mouse".
  static const std::vector<Shape> shapes = {
      {"embed", Action::Kind::kEmbed, {"width", "height"}, {}},
      {"view", Action::Kind::kView, {"x", "y", "width", "height"}, {}},
      {"post", Action::Kind::kPost, {}, {"text", "texts", "value"}},
      {"mouse", Action::Kind::kMouse, {"type"}, {"button", "modifiers"}},
      {"key", Action::Kind::kKey, {"type"}, {"modifiers"}},
      {"snapshot", Action::Kind::kSnapshot, {"out"}, {}},
      {"destroy", Action::Kind::kDestroy, {}, {}},
  };
  return shapes;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The number as a page's int32 variable would hold it: integral, in range, and not -0.
bool IsInt32(const Json& value) {
  if (!value.is_number()) return false;
  // A double holds each 32-bit integer exactly, so the bounds compare without rounding. The
  // written form does not matter: 3.0 and 1e3 pass as whole numbers, while 2.5 and 2147483648 do
  // not.
  const double number = value.get<double>();
  return number >= -2147483648.0 && number <= 2147483647.0 && std::trunc(number) == number &&
         !(number == 0 && std::signbit(number));
}

// Reads one line as JSON. The library keeps the last of two members of one name; a script that
// names one twice is mistaken, so the callback refuses it. It also stops the parse at the depth
// limit, before building anything deeper.
bool ReadLine(const std::string& line, Json* value, std::string* error) {
  struct TooDeep {};
  struct Twice {
    std::string name;
  };
  // One set per open object, so {"a": {"a": 1}} is accepted and {"a": 1, "a": 2} is not. Arrays
  // push no set; objects inside them push their own.
  std::vector<std::set<std::string>> names;  // of each object being read, innermost last
  const auto check = [&names](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // depth counts the values around this one.
        if (depth >= kMaxScriptDepth) throw TooDeep();
        if (event == Json::parse_event_t::object_start) names.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        // Pairs with the push at object_start, so that back() is again the set of the enclosing
        // object when its next key arrives.
        names.pop_back();
        break;
      case Json::parse_event_t::key:
        // insert answers false in second when the name is already in the set, which makes one call
        // both the test and the record.
        if (!names.back().insert(parsed.get_ref<const std::string&>()).second)
          throw Twice{parsed.get<std::string>()};
        break;
      default:
        break;
    }
    // False would make the library drop the value silently; bad input leaves by the exceptions
    // above instead.
    return true;
  };
  // TooDeep and Twice do not derive from the library's exception type, so they pass through the
  // parser and reach their own handlers below.
  try {
    *value = Json::parse(line, check);
    return true;
  } catch (const Json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 5: why", or for a number
    // out of range "[json.exception.out_of_range.406] why"; the caller names the script's line.
    std::string why = e.what();
    // Drops the bracketed identifier and the space after it, hence the 2 for the length of "] ".
    const size_t kind = why.find("] ");
    if (kind != std::string::npos) why.erase(0, kind + 2);
    const std::string head = "parse error at line 1, ";
    const size_t colon = why.find(": ");
    if (why.compare(0, head.size(), head) == 0 && colon != std::string::npos)
      why = why.substr(colon + 2) + " at " + why.substr(head.size(), colon - head.size());
    *error = "no JSON: " + why;
  } catch (const TooDeep&) {
    *error = "no JSON: nested deeper than " + std::to_string(kMaxScriptDepth) + " levels";
  } catch (const Twice& twice) {
    *error = "member " + Quoted(twice.name) + " twice";
  }
  return false;
}

// Reads one line's object into an action; false with a reason (without the line number).
class LineReader {
 public:
  explicit LineReader(const Json& object) : object_(object) {}

  bool Read(Action* action, std::string* error) {
    error_ = error;
    // This test comes first because the member lookups below are meant for an object; an array or
    // a bare number is valid JSON and gets this far.
    if (!object_.is_object()) return Fail("an action must be a JSON object");

    const Shape* shape = nullptr;
    for (const Shape& candidate : Shapes()) {
      // The names of the actions are reserved across a line: a "view" member inside a mouse action
      // counts as a second action.
      if (!Find(candidate.key)) continue;
      if (shape)
        return Fail("one action a line: both " + Quoted(shape->key) + " and " +
                    Quoted(candidate.key));
      shape = &candidate;
    }
    if (!shape)
      return Fail(
          "no action: expected one of \"embed\", \"view\", \"post\", \"mouse\", \"key\", "
          "\"snapshot\" or \"destroy\"");
    // Unknown members are refused before missing ones are looked for, so a misspelt "widht" is
    // reported by its own name rather than as a missing "width".
    for (const auto& member : object_.items()) {
      const std::string& name = member.key();
      if (name != shape->key && !Has(shape->required, name) && !Has(shape->optional, name))
        return Fail("member " + Quoted(name) + " is not one of a " + Quoted(shape->key) +
                    " action");
    }
    // Past this loop the required members exist, which the Read helpers rely on when they
    // dereference Find without a test.
    for (const std::string& name : shape->required)
      if (!Find(name)) return Fail(Quoted(shape->key) + " needs " + Quoted(name));

    action->kind = shape->kind;
    if (!ReadName(shape->key, &action->element)) return false;
    switch (shape->kind) {
      case Action::Kind::kEmbed:
        action->view.point = {0, 0};
        return ReadSide("width", &action->view.size.width) &&
               ReadSide("height", &action->view.size.height);
      case Action::Kind::kView:
        return ReadInt("x", &action->view.point.x) && ReadInt("y", &action->view.point.y) &&
               ReadSide("width", &action->view.size.width) &&
               ReadSide("height", &action->view.size.height);
      case Action::Kind::kPost:
      case Action::Kind::kPostTexts:  // no shape's own; ReadPost tells it from kPost
        return ReadPost(action);
      case Action::Kind::kMouse: {
        // ReadWord works on int32_t, so the word is read into a local and then cast to the enum.
        int32_t value = PP_INPUTEVENT_TYPE_UNDEFINED;
        if (!ReadWord("type", kMouseTypes, &value)) return false;
        action->event_type = static_cast<PP_InputEvent_Type>(value);
        value = PP_INPUTEVENT_MOUSEBUTTON_NONE;
        // The button is optional, so its presence is tested before ReadWord, and without it the
        // action keeps MOUSEBUTTON_NONE.
        if (Find("button") && !ReadWord("button", kButtons, &value)) return false;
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
    // Each case above returns. A kind added without a case would arrive here and be accepted with
    // its members unread.
    return true;
  }

 private:
  static bool Has(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& candidate : names)
      if (candidate == name) return true;
    return false;
  }

  // The member named name, or null when there is none.
  const Json* Find(const std::string& name) const {
    const auto member = object_.find(name);
    return member == object_.end() ? nullptr : &*member;
  }

  // Returns false so that a check can store its reason and leave in one statement, return
  // Fail(...).
  bool Fail(const std::string& why) {
    *error_ = why;
    return false;
  }

  bool ReadString(const char* name, std::string* out) {
    // The member must exist: the caller has either found it or relies on the check of required
    // members.
    const Json& value = *Find(name);
    if (!value.is_string()) return Fail(Quoted(name) + " must be a string");
    *out = value.get<std::string>();
    return true;
  }

  // Names go before a tab at the start of output lines, so they hold no control characters.
  bool ReadName(const char* key, std::string* out) {
    if (!ReadString(key, out)) return false;
    if (out->empty()) return Fail("an element's name must not be empty");
    // The cast matters where char is signed: bytes of 0x80 and up would be negative there and fail
    // the test, which would refuse names in UTF-8 beyond ASCII.
    for (char c : *out)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        return Fail("an element's name must not hold control characters");
    return true;
  }

  bool ReadInt(const char* name, int32_t* out) {
    const Json& value = *Find(name);
    if (!IsInt32(value)) return Fail(Quoted(name) + " must be a whole number of 32 bits");
    *out = static_cast<int32_t>(value.get<double>());
    return true;
  }

  bool ReadSide(const char* name, int32_t* out) {
    if (!ReadInt(name, out)) return false;
    // Zero is a legal side. The value is stored before this test, so after a failure out may hold
    // a number out of range.
    if (*out < 0 || *out > kMaxElementSide)
      return Fail(Quoted(name) + " must lie from 0 to " + std::to_string(kMaxElementSide));
    return true;
  }

  template <size_t N>
  bool ReadWord(const char* name, const Word (&words)[N], int32_t* out) {
    const Json& value = *Find(name);
    std::string list;
    // The match is exact and case-sensitive. The list of choices grows as words fail to match, so
    // a value that is not a string ends with the same message, such as "type" must be "down", "up"
    // or "char".
    for (size_t i = 0; i < N; ++i) {
      if (value.is_string() && value.get_ref<const std::string&>() == words[i].name) {
        *out = words[i].value;
        return true;
      }
      list += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + Quoted(words[i].name);
    }
    return Fail(Quoted(name) + " must be " + list);
  }

  bool ReadModifiers(uint32_t* out) {
    *out = 0;
    const Json* list = Find("modifiers");
    if (!list) return true;
    if (!list->is_array()) return Fail("\"modifiers\" must be a list");
    // A repeated modifier sets the same bit again and is accepted; an empty list leaves the mask
    // 0, as a missing one does.
    for (const Json& element : *list) {
      bool known = false;
      for (const Word& word : kModifiers) {
        if (element.is_string() && element.get_ref<const std::string&>() == word.name) {
          *out |= static_cast<uint32_t>(word.value);
          known = true;
        }
      }
      if (!known)
        return Fail("a modifier must be \"shift\", \"control\", \"alt\" or \"meta\", not " +
                    element.dump());
    }
    return true;
  }

  bool ReadPost(Action* action) {
    const Json* text = Find("text");
    const Json* texts = Find("texts");
    const Json* value = Find("value");
    // Each comparison counts as 0 or 1, so the sum is the number of members given. Presence
    // counts, not content: {"value": null} yields a pointer to a null value and posts null.
    if ((text != nullptr) + (texts != nullptr) + (value != nullptr) != 1)
      return Fail("\"post\" needs one of \"text\", \"texts\" or \"value\"");
    if (text) {
      action->post_type = PP_VARTYPE_STRING;
      return ReadString("text", &action->text);
    }
    if (texts) {
      // Replaces the kind taken from the shape, because Play handles a list of strings in a case
      // of its own. An empty list is accepted and posts nothing.
      action->kind = Action::Kind::kPostTexts;
      action->post_type = PP_VARTYPE_STRING;
      if (!texts->is_array()) return Fail("\"texts\" must be a list of strings");
      for (const Json& element : *texts) {
        if (!element.is_string()) return Fail("\"texts\" must be a list of strings");
        action->texts.push_back(element.get<std::string>());
      }
      return true;
    }
    // What a page's script value becomes as a variable.
    switch (value->type()) {
      case Json::value_t::boolean:
        action->post_type = PP_VARTYPE_BOOL;
        action->scalar = PP_MakeBool(value->get<bool>() ? PP_TRUE : PP_FALSE);
        break;
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
      case Json::value_t::number_float:
        // 2 and 2.0 become an int32, while 2.5 and 3000000000 become a double.
        if (IsInt32(*value)) {
          action->post_type = PP_VARTYPE_INT32;
          action->scalar = PP_MakeInt32(static_cast<int32_t>(value->get<double>()));
        } else {
          action->post_type = PP_VARTYPE_DOUBLE;
          action->scalar = PP_MakeDouble(value->get<double>());
        }
        break;
      case Json::value_t::string:
        action->post_type = PP_VARTYPE_STRING;
        action->text = value->get<std::string>();
        break;
      case Json::value_t::array:
        action->post_type = PP_VARTYPE_ARRAY;
        // Kept as compact JSON text, which Play hands to PostArray; a dictionary goes the same way
        // to PostDictionary.
        action->text = value->dump();
        break;
      case Json::value_t::object:
        action->post_type = PP_VARTYPE_DICTIONARY;
        action->text = value->dump();
        break;
      default:  // null; a parse makes no other kind
        action->post_type = PP_VARTYPE_NULL;
        action->scalar = PP_MakeNull();
        break;
    }
    return true;
  }

  // Held by reference, so the parsed object must outlive the reader. ParseScript keeps it in a
  // local while a temporary reader runs.
  const Json& object_;
  std::string* error_ = nullptr;
};

// An empty line is blank too. '\r' is included because getline leaves it on lines that end in
// CRLF.
bool IsBlank(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') return false;
  return true;
}

}  // namespace

bool ParseScript(std::istream& in, std::vector<Action>* actions, std::string* error) {
  actions->clear();
  // Names are added and not removed, so "destroy" does not free a name for a second "embed".
  std::set<std::string> embedded;
  std::string line;
  // Blank lines are skipped but still counted, so the numbers match those of a text editor.
  for (int number = 1; std::getline(in, line); ++number) {
    if (IsBlank(line)) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    Json object;
    std::string why;
    if (!ReadLine(line, &object, &why)) {
      *error = where + why;
      return false;
    }
    Action action;
    action.line = number;
    if (!LineReader(object).Read(&action, &why)) {
      *error = where + why;
      return false;
    }
    if (action.kind == Action::Kind::kEmbed) {
      if (!embedded.insert(action.element).second) {
        *error = where + "element " + Quoted(action.element) + " is embedded already";
        return false;
      }
    } else if (!embedded.count(action.element)) {
      *error = where + "no element " + Quoted(action.element) + " is embedded before this line";
      return false;
    }
    // On a failure the actions of the earlier lines stay in the vector; the result tells whether
    // the script is whole.
    actions->push_back(std::move(action));
  }
  return true;
}

PagePlayer::PagePlayer(std::ostream& out, bool name_lines) : out_(out), name_lines_(name_lines) {}

// Must succeed before Play, which dereferences browser_ without a test.
bool PagePlayer::Start(std::string* error) {
  browser_ = std::make_unique<browser::Browser>();
  const int32_t result = browser_->LoadModule();
  if (result != PP_OK) {
    *error = "the module did not load (result " + std::to_string(result) + ")";
    return false;
  }
  return true;
}

bool PagePlayer::Play(const Action& action, std::string* error) {
  browser::Browser& page = *browser_;
  // Names that no embed made are refused when the script is read.
  const PP_Instance element =
      action.kind == Action::Kind::kEmbed ? 0 : elements_.at(action.element);
  // The lookup above throws for an unknown name, so actions should come from ParseScript and be
  // played in its order. An embed has no instance yet and takes 0, which its case does not use.
  bool written = true;
  switch (action.kind) {
    case Action::Kind::kEmbed: {
      const PP_Instance made = page.Embed();
      // Both maps are filled before the loop runs below, so messages posted during that run are
      // already printed under the element's name.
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
    case Action::Kind::kPostTexts:
      // Back to back, as a page posting faster than the module answers: nothing runs between.
      for (const std::string& text : action.texts) page.PostString(element, text);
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
      // An element without a picture is reported here, before the encoder, which would refuse a
      // zero side with a less telling reason.
      if (shown.width == 0 || shown.height == 0) {
        *error = action.out + ": nothing to write: " +
                 (name_lines_ ? "element " + Quoted(action.element) : std::string("the element")) +
                 " has shown no picture yet";
        // No early return: the loop still runs and pending messages are still printed before the
        // failure is reported.
        written = false;
      } else {
        written = WritePng(shown, action.out, error);
      }
      break;
    }
    case Action::Kind::kDestroy:
      // The entry in names_ stays, so messages from this instance printed later still carry its
      // name.
      page.Destroy(element);
      break;
  }
  // The order matters: running to idle first lets the replies to this action be printed before the
  // next action is played.
  page.RunUntilIdle();
  PrintMessages();
  return written;
}

void PagePlayer::PrintMessages() {
  const std::vector<browser::PostedMessage>& messages = browser_->messages();
  // printed_ carries over between calls: with 3 messages written and 5 in the list, this writes
  // those at index 3 and 4.
  for (; printed_ < messages.size(); ++printed_) {
    const browser::PostedMessage& message = messages[printed_];
    if (name_lines_) {
      auto name = names_.find(message.instance);
      // An instance without a recorded name is shown by its number, so the message is not lost.
      out_ << (name == names_.end() ? std::to_string(message.instance) : name->second) << '\t';
    }
    out_ << message.text << '\n';
  }
  // Flushed once per action, so that a program reading through a pipe sees the lines before the
  // next action starts.
  out_.flush();
}

}  // namespace runner
