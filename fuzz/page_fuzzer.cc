// Fuzzes the page protocol through the in-process browser, as a page that posts anything it likes.
//
// An input whose first byte is 0 is a script of page actions (see Action below); any other input is
// one text that the page posts to a live 16 x 16 element. Each reply is checked against the
// protocol, every element still paints a good command afterwards, and at the end the browser holds
// no resource and no variable of the module's. A broken check prints why and aborts.
#include <algorithm>
#include <boost/optional.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppb_input_event.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_messaging.h"
#include "ppapi/c/ppb_var.h"
#include "src/paint_command.h"
#include "tests/support/paint_text.h"

namespace {

namespace pt = boost::property_tree;
using vormalin::PaintCommand;

constexpr int32_t kSide = 16;  // small, so that a paint costs little beside its threads
constexpr size_t kMaxElements = 4;

[[noreturn]] void Fail(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "page fuzzer: %s\n  %s\n", what.c_str(), detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// The texts the protocol allows, written out here rather than taken from the module.
std::string Painted(int32_t variation) {
  return "{ \"message\": \"painted\", \"variation\": " + std::to_string(variation) + "}";
}
std::string Click(int32_t variation) {
  return "{\"message\": \"click\",\"variation\": " + std::to_string(variation) + "}";
}
const char kInvalid[] = "invalid command";
const char kErrorHead[] = "{ \"message\": \"error\", \"error\": \"";

// A sine, a rotation and a product. One thread renders every row, so the picture depends on nothing
// that came before; and each thread costs more than the whole picture.
std::string GoodPaint(int32_t variation) {
  return PaintCommand(variation, 6, 1, {6, 3, 5}, {1, 2, 0}, {0, 0, 1}, {2, 1, 0});
}

bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    uint32_t code = c, min = 0;
    if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0)
        length = 2, min = 0x80, code = c & 0x1F;
      else if ((c & 0xF0) == 0xE0)
        length = 3, min = 0x800, code = c & 0x0F;
      else if ((c & 0xF8) == 0xF0)
        length = 4, min = 0x10000, code = c & 0x07;
      else
        return false;
      if (i + length > text.size()) return false;
      for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        code = code << 6 | (next & 0x3F);
      }
      if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    }
    i += length;
  }
  return true;
}

// How deep text nests objects and arrays, and how many values it may hold by the protocol's rule
// (one more than its commas and opening brackets), brackets and commas inside strings not counted.
// The depth is exact for valid JSON, which is all it has to be: the reader below runs only when
// this allows it.
struct Shape {
  int depth = 0;
  size_t values = 1;
};
Shape ShapeOfText(const std::string& text) {
  Shape shape;
  int depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',') {
      ++shape.values;
    } else if (c == '[' || c == '{') {
      ++shape.values;
      shape.depth = std::max(shape.depth, ++depth);
    } else if (c == ']' || c == '}') {
      depth = std::max(depth - 1, 0);
    }
  }
  return shape;
}

bool Parse(const std::string& text, pt::ptree* tree) {
  try {
    std::istringstream stream(text);
    pt::read_json(stream, *tree);
    return true;
  } catch (const pt::json_parser_error&) {
    return false;
  }
}

// The element rule, from its definition: white space, a sign, the longest run of digits, clamped.
int64_t ElementRule(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
  return negative ? -value : value;
}

// What the protocol lets the module answer to a text; painted names `variation` when it may paint.
struct Expected {
  bool painted = false, invalid = false, refused = false;
  int32_t variation = 0;
};

Expected Expect(const std::string& text) {
  Expected may;
  pt::ptree tree;
  // Only valid UTF-8 reaches the module unchanged; other text gets the weaker checks.
  if (!IsUtf8(text)) return Expected{true, true, true, 0};
  const Shape shape = ShapeOfText(text);
  if (text.size() > vormalin::kMaxMessageBytes || shape.depth > vormalin::kMaxJsonNesting ||
      shape.values > vormalin::kMaxJsonValues || !Parse(text, &tree)) {
    may.refused = true;
    return may;
  }
  const boost::optional<std::string> command = tree.get_optional<std::string>("command");
  if (!command) {
    may.refused = true;
    return may;
  }
  if (*command != "paint") {
    may.invalid = true;
    return may;
  }
  const auto variation = tree.get_optional<int32_t>("variation");
  const auto registers = tree.get_optional<int32_t>("NUM_REGISTERS");
  const auto threads = tree.get_optional<int32_t>("threadcount");
  std::vector<std::vector<int64_t>> arrays;
  // Each member must be an array. In the tree a scalar has data and an object named children, but
  // [], {} and "" all look empty, and an object whose names are all empty looks like an array.
  bool no_array = false, maybe_no_array = false;
  for (const char* name : {"transform", "source", "control", "dest"}) {
    const auto member = tree.get_child_optional(name);
    if (!member) break;
    bool named = false;
    for (const auto& child : *member) named = named || !child.first.empty();
    if (!member->data().empty() || named)
      no_array = true;
    else if (member->empty() || text.find("\"\"") != std::string::npos)
      maybe_no_array = true;
    arrays.emplace_back();
    for (const auto& child : *member) arrays.back().push_back(ElementRule(child.second.data()));
  }
  may.refused = true;
  if (!variation || !registers || !threads || arrays.size() != 4 || no_array || *registers < 1 ||
      *registers > vormalin::kMaxRegisters || *threads < 0 || *threads > vormalin::kMaxThreads ||
      arrays[1].size() != arrays[0].size() || arrays[2].size() != arrays[0].size() ||
      arrays[3].size() != arrays[0].size())
    return may;
  may.painted = true;
  may.variation = *variation;
  // With every register named in range nothing is left to refuse; otherwise pruning decides.
  bool in_range = true;
  for (size_t a = 1; a < 4; ++a)
    for (const int64_t r : arrays[a]) in_range = in_range && r >= 0 && r < *registers;
  may.refused = !in_range || maybe_no_array;
  return may;
}

// Checks the one reply to a text; answers the variation on show after it.
int32_t CheckReply(const std::string& text, const std::vector<browser::PostedMessage>& replies,
                   int32_t shown, bool* painted) {
  *painted = false;
  const std::string quoted =
      "for the text of " + std::to_string(text.size()) + " bytes: " + text.substr(0, 200);
  if (replies.size() != 1) Fail(std::to_string(replies.size()) + " replies, not one", quoted);
  if (replies[0].type != PP_VARTYPE_STRING) Fail("a reply that is no string", quoted);
  const std::string& reply = replies[0].text;
  const Expected may = Expect(text);
  if (reply == kInvalid) {
    if (!may.invalid) Fail("\"invalid command\" out of turn", quoted);
    return shown;
  }
  if (reply.compare(0, sizeof kErrorHead - 1, kErrorHead) == 0) {
    pt::ptree tree;
    if (!Parse(reply, &tree) || tree.size() != 2 || tree.get("message", "") != "error" ||
        tree.get("error", "").empty() || reply.back() != '}')
      Fail("an error reply the page cannot read: " + reply, quoted);
    if (!may.refused) Fail("a good command refused: " + reply, quoted);
    return shown;
  }
  if (!may.painted) Fail("an answer out of the protocol: " + reply.substr(0, 200), quoted);
  int32_t variation = may.variation;
  if (!IsUtf8(text)) {
    // The browser mended the text, so the variation is the reply's own; the form must still hold.
    try {
      variation = static_cast<int32_t>(std::stol(reply.substr(Painted(0).size() - 2)));
    } catch (const std::exception&) {
      Fail("painted, unreadable: " + reply, quoted);
    }
  }
  if (reply != Painted(variation)) Fail("painted, wrong: " + reply, quoted);
  *painted = true;
  return variation;
}

// One element as the page knows it.
struct Element {
  PP_Instance handle = 0;
  bool alive = false;
  int32_t variation = -1;  // what a click must name
  int32_t width = 0, height = 0;
};

// The browser with the module loaded, and what the page expects of each element.
class Page {
 public:
  Page(const browser::Options& options, bool strict, bool screens)
      : browser_(options), strict_(strict), screens_(screens) {
    loaded_ = browser_.LoadModule() == PP_OK;
    if (strict_ && !loaded_) Fail("the module did not load", "");
  }

  bool loaded() const { return loaded_; }
  bool strict() const { return strict_; }
  browser::Browser& browser() { return browser_; }
  std::vector<Element>& elements() { return elements_; }

  Element* Embed() {
    if (elements_.size() >= kMaxElements) return nullptr;
    Element element;
    element.handle = browser_.Embed();
    element.alive = browser_.last_create_result();
    if (strict_ && !element.alive) Fail("the module refused an element", "");
    elements_.push_back(element);
    return &elements_.back();
  }

  void View(Element& element, int32_t x, int32_t y, int32_t width, int32_t height) {
    browser_.ChangeView(element.handle, PP_MakeRectFromXYWH(x, y, width, height));
    element.width = width;
    element.height = height;
    ExpectSilence("a view change");
  }

  // Posts text and checks the reply; answers whether it painted.
  bool Post(Element& element, const std::string& text) {
    browser_.PostString(element.handle, text);
    const std::vector<browser::PostedMessage> replies = Take();
    if (!strict_) return false;
    if (!element.alive) {
      if (!replies.empty()) Fail("a destroyed element answered", text.substr(0, 200));
      return false;
    }
    bool painted = false;
    element.variation = CheckReply(text, replies, element.variation, &painted);
    return painted;
  }

  void PostValue(Element& element, const PP_Var& value) {
    browser_.PostValue(element.handle, value);
    ExpectSilence("a message that is no string");
  }

  void PostArray(Element& element, bool dictionary) {
    const std::string json = "{\"command\": \"paint\"}";
    if (dictionary)
      browser_.PostDictionary(element.handle, json);
    else
      browser_.PostArray(element.handle, json);
    ExpectSilence("a message that is no string");
  }

  void Mouse(Element& element, PP_InputEvent_Type type, PP_InputEvent_MouseButton button,
             uint32_t modifiers) {
    const bool handled = browser_.SendMouse(element.handle, type, button, modifiers);
    const std::vector<browser::PostedMessage> posted = Take();
    if (!strict_) return;
    const bool click = element.alive && type == PP_INPUTEVENT_TYPE_MOUSEUP;
    if (handled != click) Fail("a mouse event handled wrongly", std::to_string(type));
    if (posted.size() != (click ? 1u : 0u) ||
        (click &&
         (posted[0].type != PP_VARTYPE_STRING || posted[0].text != Click(element.variation))))
      Fail("a mouse event answered wrongly", posted.empty() ? "nothing" : posted[0].text);
  }

  void Key(Element& element, PP_InputEvent_Type type, uint32_t modifiers) {
    if (browser_.SendKey(element.handle, type, modifiers) && strict_)
      Fail("a keyboard event handled", std::to_string(type));
    ExpectSilence("a keyboard event");
  }

  void Destroy(Element& element) {
    browser_.Destroy(element.handle);
    element.alive = false;
    ExpectSilence("destroying an element");
  }

  void Settle() {
    browser_.RunUntilIdle();
    // A completion starts the flush of a picture that waited for it: deliver until none is held.
    while (browser_.DeliverHeldFlushes() > 0) browser_.RunUntilIdle();
  }

  // A good paint at kSide x kSide must answer and show the reference picture.
  void CheckStillPaints(Element& element, const browser::Picture& reference) {
    if (!strict_ || !element.alive) return;
    if (element.width != kSide || element.height != kSide) View(element, 0, 0, kSide, kSide);
    Settle();
    const int32_t variation = element.variation == 1000 ? 1001 : 1000;
    if (!Post(element, GoodPaint(variation)) || element.variation != variation)
      Fail("a good paint did not paint afterwards", "");
    Mouse(element, PP_INPUTEVENT_TYPE_MOUSEUP, PP_INPUTEVENT_MOUSEBUTTON_LEFT, 0);
    Settle();
    CheckScreen(element, reference, "a good paint shows a wrong picture");
  }

  void CheckScreen(const Element& element, const browser::Picture& expected, const char* what) {
    if (!screens_) return;
    const browser::Picture shown = browser_.Screen(element.handle);
    if (shown.width != expected.width || shown.height != expected.height ||
        shown.bgra != expected.bgra)
      Fail(what, std::to_string(shown.width) + " x " + std::to_string(shown.height));
  }

  // Destroys every element; nothing of the module's may stay behind.
  void Close() {
    for (Element& element : elements_)
      if (element.alive) Destroy(element);
    Settle();
    if (browser_.live_resources() != 0 || browser_.live_vars() != 0)
      Fail("leaked", std::to_string(browser_.live_resources()) + " resources, " +
                         std::to_string(browser_.live_vars()) + " variables");
  }

 private:
  // Everything posted since the last call.
  std::vector<browser::PostedMessage> Take() {
    const std::vector<browser::PostedMessage>& all = browser_.messages();
    std::vector<browser::PostedMessage> taken(all.begin() + static_cast<ptrdiff_t>(seen_),
                                              all.end());
    seen_ = all.size();
    return taken;
  }

  void ExpectSilence(const char* after) {
    const std::vector<browser::PostedMessage> posted = Take();
    if (strict_ && !posted.empty()) Fail(std::string("a message after ") + after, posted[0].text);
  }

  browser::Browser browser_;
  bool strict_, screens_;
  bool loaded_ = false;
  std::vector<Element> elements_;
  size_t seen_ = 0;
};

// The picture of GoodPaint on a fresh element, made once.
const browser::Picture& Reference() {
  static const browser::Picture* reference = [] {
    Page page(browser::Options(), true, true);
    Element& element = *page.Embed();
    page.View(element, 0, 0, kSide, kSide);
    if (!page.Post(element, GoodPaint(0))) Fail("the good paint does not paint", "");
    page.Settle();
    auto* picture = new browser::Picture(page.browser().Screen(element.handle));
    if (picture->width != kSide || picture->height != kSide) Fail("no reference picture", "");
    page.Close();
    return picture;
  }();
  return *reference;
}

// One text posted between two good paints: the reply must be the protocol's, and a refused or
// invalid command must leave the picture and the click as they were.
void FuzzMessage(const std::string& text) {
  Page page(browser::Options(), true, true);
  Element& element = *page.Embed();
  page.View(element, 0, 0, kSide, kSide);
  if (!page.Post(element, GoodPaint(7))) Fail("the first good paint did not paint", "");
  page.Settle();
  const bool painted = page.Post(element, text);
  page.Settle();
  if (!painted) page.CheckScreen(element, Reference(), "a refused command changed the picture");
  page.Mouse(element, PP_INPUTEVENT_TYPE_MOUSEUP, PP_INPUTEVENT_MOUSEBUTTON_LEFT, 0);
  page.CheckStillPaints(element, Reference());
  page.Close();
}

// Reads the bytes of a script; past the end every byte reads as 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Text(size_t length) {
    length = std::min(length, size_ - std::min(at_, size_));
    std::string text(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The actions of a script, one byte each (modulo their count), followed by their arguments.
enum Action : uint8_t {
  kPostText,   // length, then that many bytes
  kPostPaint,  // variation, registers, threads, steps, then 4 bytes per step: always in range
  kPostValue,  // kind: undefined, null, bool, int32, double, array, dictionary
  kResize,     // width, height, each modulo 40, so 0 x 0 too
  kMove,       // x, y: the same size elsewhere
  kMouse,      // type, button, modifiers
  kKey,        // type, modifiers
  kDestroy,
  kEmbed,   // a new element, now the current one; no view yet
  kSelect,  // index: the current element, destroyed ones too
  kRunUntilIdle,
  kDeliverFlushes,
  kFocus,  // has focus
  kDocumentLoad,
  kActionCount
};

// The first byte's bits choose the browser's failures.
enum OptionBit : uint8_t {
  kHoldFlushes = 1 << 0,
  kRowPadding = 1 << 1,
  kUnclearedImages = 1 << 2,
  kUnrequestedEvents = 1 << 3,
  kFailBind = 1 << 4,
  kFailContext = 1 << 5,
  kRefuseImage = 1 << 6,
  kMissingInterface = 1 << 7,  // the next byte chooses which
};

void FuzzPage(Bytes bytes) {
  const uint8_t bits = bytes.Next();
  browser::Options options;
  options.hold_flushes = bits & kHoldFlushes;
  options.image_row_padding = bits & kRowPadding ? 12 : 0;
  options.uncleared_image_byte = bits & kUnclearedImages ? 0xA5 : 0;
  options.deliver_unrequested_events = bits & kUnrequestedEvents;
  options.fail_bind = bits & kFailBind;
  options.fail_context = bits & kFailContext;
  options.refuse_image = bits & kRefuseImage;
  if (bits & kMissingInterface) {
    static const char* const kNames[] = {PPB_CORE_INTERFACE,      PPB_INSTANCE_INTERFACE,
                                         PPB_MESSAGING_INTERFACE, PPB_GRAPHICS_2D_INTERFACE,
                                         PPB_IMAGEDATA_INTERFACE, PPB_INPUT_EVENT_INTERFACE,
                                         PPB_VAR_INTERFACE};
    options.missing_interfaces.insert(kNames[bytes.Next() % 7]);
  }
  // Without an interface the module answers less or nothing: only crashes and leaks count then.
  const bool strict = !(bits & kMissingInterface);
  const bool screens = strict && !(bits & (kFailBind | kFailContext | kRefuseImage));
  Page page(options, strict, screens);
  if (!page.loaded()) return;
  std::vector<Element>& elements = page.elements();
  page.Embed();
  size_t current = 0;

  while (!bytes.empty()) {
    const uint8_t action = bytes.Next() % kActionCount;
    if (action == kEmbed) {
      if (page.Embed()) current = elements.size() - 1;
      continue;
    }
    if (action == kSelect) {
      current = bytes.Next() % elements.size();
      continue;
    }
    Element& element = elements[current];
    switch (action) {
      case kPostText:
        page.Post(element, bytes.Text(bytes.Next()));
        break;
      case kPostPaint: {
        const int32_t variation = static_cast<int8_t>(bytes.Next());
        const int32_t registers = 1 + bytes.Next() % 8;
        const int32_t threads = bytes.Next() % 20;
        const int steps = bytes.Next() % 6;
        std::vector<int32_t> transform, source, control, dest;
        for (int i = 0; i < steps; ++i) {
          transform.push_back(bytes.Next() % 10);  // 9 is dropped by pruning
          source.push_back(bytes.Next() % registers);
          control.push_back(bytes.Next() % registers);
          dest.push_back(bytes.Next() % registers);
        }
        const bool painted = page.Post(
            element, PaintCommand(variation, registers, threads, transform, source, control, dest));
        if (page.strict() && element.alive && (!painted || element.variation != variation))
          Fail("a command within every limit did not paint", "");
        break;
      }
      case kPostValue:
        switch (bytes.Next() % 7) {
          case 0:
            page.PostValue(element, PP_MakeUndefined());
            break;
          case 1:
            page.PostValue(element, PP_MakeNull());
            break;
          case 2:
            page.PostValue(element, PP_MakeBool(PP_TRUE));
            break;
          case 3:
            page.PostValue(element, PP_MakeInt32(5));
            break;
          case 4:
            page.PostValue(element, PP_MakeDouble(1.5));
            break;
          case 5:
            page.PostArray(element, false);
            break;
          default:
            page.PostArray(element, true);
            break;
        }
        break;
      case kResize: {
        const int32_t width = bytes.Next() % 40;
        const int32_t height = bytes.Next() % 40;
        page.View(element, 0, 0, width, height);
        break;
      }
      case kMove: {
        const int32_t x = static_cast<int8_t>(bytes.Next());
        const int32_t y = static_cast<int8_t>(bytes.Next());
        page.View(element, x, y, element.width, element.height);
        break;
      }
      case kMouse: {
        const auto type = static_cast<PP_InputEvent_Type>(bytes.Next() % 6);
        const auto button = static_cast<PP_InputEvent_MouseButton>(bytes.Next() % 3);
        page.Mouse(element, type, button, bytes.Next() & 0x0F);
        break;
      }
      case kKey: {
        const auto type =
            static_cast<PP_InputEvent_Type>(PP_INPUTEVENT_TYPE_RAWKEYDOWN + bytes.Next() % 4);
        page.Key(element, type, bytes.Next() & 0x0F);
        break;
      }
      case kDestroy:
        page.Destroy(element);
        break;
      case kRunUntilIdle:
        page.browser().RunUntilIdle();
        break;
      case kDeliverFlushes:
        page.browser().DeliverHeldFlushes();
        break;
      case kFocus:
        page.browser().ChangeFocus(element.handle, bytes.Next() & 1);
        break;
      case kDocumentLoad:
        if (page.browser().DocumentLoad(element.handle) && page.strict())
          Fail("the module took a document load", "");
        break;
    }
  }
  for (Element& element : elements) page.CheckStillPaints(element, Reference());
  page.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reference();  // before any browser of the input's is alive
  if (size > 0 && data[0] == 0)
    FuzzPage(Bytes(data + 1, size - 1));
  else
    FuzzMessage(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
