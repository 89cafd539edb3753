// The in-process browser: every PPB interface, the elements and the main loop.
//
// The C tables cannot carry a context pointer, so they reach the one live Browser through
// g_browser. Everything runs on the thread that made the Browser, but for the task queue, which
// CallOnMainThread may fill from any thread and which a mutex guards.
#include "browser/browser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/c/ppb_instance.h"
#include "ppapi/c/ppb_messaging.h"
#include "ppapi/c/ppb_var.h"
#include "ppapi/c/ppp.h"
#include "ppapi/c/ppp_input_event.h"
#include "ppapi/c/ppp_instance.h"
#include "ppapi/c/ppp_messaging.h"

namespace browser {

// Plays the browser's side of the Pepper C interface for a module linked into the same program.
// LoadModule hands the module GetBrowserInterface, which looks up static function tables; their
// functions reach the live State and work on its maps of resources, variables and elements. The
// other way, Embed, ChangeView, the Post and Send methods and Destroy call the module's own tables
// directly. Paints wait in a context until Flush writes them to its back buffer, and a queued
// completion swaps the buffers and gives the front one to the bound element. Nothing queued runs
// until RunUntilIdle, which moves a virtual clock instead of sleeping.
uint32_t Picture::Pixel(int32_t x, int32_t y) const {
  const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

namespace {

// The largest image or context the browser makes, in bytes: far beyond any element, well within
// what both processors can map.
constexpr int64_t kMaxSurfaceBytes = int64_t{1} << 30;

// A task that would run forever otherwise: a module that requeues itself without end.
constexpr int kMaxTasksPerRun = 1000000;

// Ends the process instead of returning an error, so a broken contract shows up at the call that
// broke it. The flush comes before the abort because abort need not write out buffered output.
[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "browser: contract broken by the module: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Replaces every byte sequence that is no UTF-8 with U+FFFD, as a page's text always is UTF-8.
std::string ToValidUtf8(const std::string& text) {
  std::string out;
  // A size hint only: a replaced byte grows from one byte to three, so the result can be longer
  // than the input.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The lead byte gives the sequence length and the smallest code point that needs that length.
    // A stray continuation byte or a lead such as 0xF8 matches none of these, keeps length 0 and
    // is replaced below.
    if ((c & 0xE0) == 0xC0) length = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) length = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) length = 4, min = 0x10000;
    // The shift leaves just the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and
    // 0x07 for 4. For E2 82 AC the code goes 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364,
    // which is U+20AC.
    uint32_t code = length ? (c & (0x7F >> length)) : 0;
    // A sequence cut off by the end of the text is invalid, and this test comes first so that the
    // loop below reads no byte past the end.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    // The minimum rejects overlong forms, and the last test rejects the surrogates, which UTF-8
    // may not encode. C0 80 decodes to 0, below 0x80, so it does not pass as a zero byte.
    valid = valid && code >= min && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Moves on by one byte only, so that a valid character right after a bad lead byte is still
      // found. C0 80 therefore becomes two replacement characters, one for each byte.
      ++i;
    }
  }
  return out;
}

// Only these types carry an id into State::vars. The other types hold their value in the PP_Var
// itself, so the reference calls leave them alone.
bool IsCountedVar(const PP_Var& var) {
  return var.type == PP_VARTYPE_STRING || var.type == PP_VARTYPE_OBJECT ||
         var.type == PP_VARTYPE_ARRAY || var.type == PP_VARTYPE_DICTIONARY;
}

// Gives the class bit that Deliver tests against an element's mask. A type that is not listed
// counts as a keyboard event, so a new mouse type needs its own case here.
PP_InputEvent_Class ClassOf(PP_InputEvent_Type type) {
  switch (type) {
    case PP_INPUTEVENT_TYPE_MOUSEDOWN:
    case PP_INPUTEVENT_TYPE_MOUSEUP:
    case PP_INPUTEVENT_TYPE_MOUSEMOVE:
    case PP_INPUTEVENT_TYPE_MOUSEENTER:
    case PP_INPUTEVENT_TYPE_MOUSELEAVE:
      return PP_INPUTEVENT_CLASS_MOUSE;
    case PP_INPUTEVENT_TYPE_WHEEL:
      return PP_INPUTEVENT_CLASS_WHEEL;
    default:
      return PP_INPUTEVENT_CLASS_KEYBOARD;
  }
}

// Memory from calloc or malloc whose first byte starts a cache line. Large blocks come as fresh
// zero pages that cost nothing until written. The alignment keeps the row copies between images
// and frames at full speed: some processors' string copy slows down severalfold when source and
// destination lie differently within a line.
class Block {
 public:
  // Answers false when there is no memory.
  bool Allocate(size_t bytes, bool zeros) {
    // Asks for one line more than needed, since the alignment below can skip up to 63 bytes at the
    // front. The original pointer stays in base_, because free needs the address the allocator
    // returned.
    base_.reset(static_cast<uint8_t*>(zeros ? std::calloc(bytes + kLine, 1)
                                            : std::malloc(bytes + kLine)));
    if (!base_) return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(base_.get());
    // The outer remainder makes the skip 0 for an address already on a line. An address 16 past a
    // line gives 64 - 16 = 48, which reaches the next one.
    data_ = base_.get() + (kLine - address % kLine) % kLine;
    return true;
  }
  uint8_t* get() const { return data_; }

 private:
  static constexpr size_t kLine = 64;
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> base_;
  // Points into the heap block that base_ owns. Moving a Block keeps that address, so pixels stay
  // where they are when a Resource moves into the map; the Block moved from must not be read
  // again.
  uint8_t* data_ = nullptr;
};

// A rectangle of pixels, [x0, x1) by [y0, y1); empty when either side is.
struct Box {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int64_t area() const { return empty() ? 0 : int64_t{x1 - x0} * (y1 - y0); }
  bool Contains(const Box& other) const {
    // An empty box counts as inside any other. An empty box holds no box that has pixels, so a
    // cover that is still empty makes ApplyPaints skip nothing.
    return other.empty() ||
           (x0 <= other.x0 && other.x1 <= x1 && y0 <= other.y0 && other.y1 <= y1);
  }
  Box Union(const Box& other) const {
    // Empty boxes are left out of the sum; otherwise a default box at 0, 0 would stretch the
    // result to the origin.
    if (empty()) return other;
    if (other.empty()) return *this;
    return Box{std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1),
               std::max(y1, other.y1)};
  }
};

// One buffer of a context: rows from the top, 4 bytes a pixel, no padding between rows.
struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  Block bytes;

  size_t row_bytes() const { return static_cast<size_t>(width) * 4; }
  uint8_t* Row(int32_t y) const { return bytes.get() + static_cast<size_t>(y) * row_bytes(); }
  // A frame of zeros from fresh pages; null when there is no memory for it.
  static std::shared_ptr<Frame> Zeros(PP_Size size) {
    auto frame = std::make_shared<Frame>();
    frame->width = size.width;
    frame->height = size.height;
    // Widened before the multiplication, so the product is not formed in 32 bits. The sides must
    // be positive, which Graphics2D_Create checks before any context exists.
    const size_t bytes = static_cast<size_t>(size.width) * size.height * 4;
    return frame->bytes.Allocate(bytes, true) ? frame : nullptr;
  }
};

}  // namespace

struct Browser::State {
  enum class Kind { kGraphics2D, kImageData, kInputEvent, kURLLoader };

  struct Paint {
    // Only the handle is kept, so the pixels are read at the flush. What the module writes to the
    // image between the paint call and the flush still shows.
    PP_Resource image;  // the queued paint holds a reference until the flush applies it
    PP_Point top_left;
    bool has_src;
    PP_Rect src;
  };

  // One struct serves every kind, and the fields of the other kinds keep their defaults. The kind
  // must therefore be checked before use, as Find does. A Block cannot be copied, so a Resource
  // can only be moved.
  struct Resource {
    explicit Resource(Kind k) : kind(k) {}
    Kind kind;
    PP_Instance instance = 0;
    // Starts at one for whoever creates the resource. A binding and each queued paint add their
    // own, so an image or context outlives the module's release while the browser still needs it.
    int refs = 1;
    // Graphics2D: its size, what waits for the next flush, and two buffers that live as long as
    // the context. `front` holds what the context holds as of its last completed flush, and is
    // what its element shows; a flush writes `back` and the completion swaps them. `back` equals
    // `front` but within `stale`: the boxes that the last completed flush painted.
    PP_Size size{0, 0};
    bool opaque = false;
    std::vector<Paint> queued;
    // Allows one flush in flight for each context. A second one would write into the back buffer
    // before the first completion had swapped it to the front.
    bool flush_pending = false;
    std::shared_ptr<Frame> front, back;
    Box stale;
    // Kept apart from `stale` until the completion, as the buffers have not been swapped yet. If a
    // flush painted [10, 20) by [10, 20), the swap leaves the new back buffer behind in just that
    // box, and this value then becomes `stale`.
    Box flushed;  // what the flush in flight painted
    // ImageData.
    PP_ImageDataDesc desc{};
    Block memory;
    // InputEvent.
    PP_InputEvent_Type type = PP_INPUTEVENT_TYPE_UNDEFINED;
    PP_InputEvent_MouseButton button = PP_INPUTEVENT_MOUSEBUTTON_NONE;
    uint32_t modifiers = 0;
    PP_TimeTicks time_stamp = 0;
  };

  struct VarObject {
    PP_VarType type;
    std::string text;
    int refs = 1;
  };

  struct Element {
    Element() = default;
    PP_Rect position{{0, 0}, {0, 0}};
    PP_Resource bound = 0;  // the browser holds a reference to the bound context
    // A buffer of the context whose flush completed last; kept when that context goes.
    std::shared_ptr<const Frame> screen;
    uint32_t classes = 0;
    // Destroy clears this but leaves the element in the map, so its screen, position and event
    // classes can still be read afterwards.
    bool alive = true;
  };

  struct Task {
    int64_t due_ms;
    uint64_t order;
    std::function<void()> run;
  };

  explicit State(Options o) : options(std::move(o)), main_thread(std::this_thread::get_id()) {}

  void CheckMainThread(const char* function) const {
    // Aborts instead of taking a lock: the maps of resources, variables and elements have no
    // mutex, so a call from another thread could corrupt them.
    if (std::this_thread::get_id() != main_thread) {
      std::fprintf(stderr, "browser: %s called off the main thread\n", function);
      Violation("a main-thread call made on another thread");
    }
  }

  // Handles only count up and are not reused, so a released one stays unknown instead of naming a
  // newer object. Zero is never given out and can mean no resource.
  PP_Resource NewHandle() { return next_handle++; }

  Resource* Find(PP_Resource handle, Kind kind) {
    // An unknown handle and one of another kind both give null. The pointer stays valid while
    // other resources come and go, as map nodes do not move, but it dies when this resource is
    // erased.
    auto found = resources.find(handle);
    return found != resources.end() && found->second.kind == kind ? &found->second : nullptr;
  }

  void AddRefResource(PP_Resource handle) {
    auto found = resources.find(handle);
    if (found != resources.end()) ++found->second.refs;
  }

  void ReleaseResource(PP_Resource handle) {
    auto found = resources.find(handle);
    // An unknown handle, zero included, does nothing, so callers may pass the zero of an unbound
    // element without a check.
    if (found == resources.end() || --found->second.refs > 0) return;
    // The paints are taken out before the erase, which would destroy them, and their images are
    // released after it. Those releases change the same map, so they must not run while `found` is
    // still in use. Without them, the images of paints never flushed would stay alive.
    std::vector<Paint> queued = std::move(found->second.queued);
    resources.erase(found);
    for (const Paint& paint : queued) ReleaseResource(paint.image);
  }

  PP_Var NewVar(PP_VarType type, std::string text) {
    PP_Var var = PP_MakeUndefined();
    var.type = type;
    var.value.as_id = next_var++;
    // The new variable starts with one reference, which belongs to the caller. VarFromUtf8 passes
    // it on to the module, while the Post methods release it once the handler returns.
    vars.emplace(var.value.as_id, VarObject{type, std::move(text), 1});
    return var;
  }

  void AddRefVar(const PP_Var& var) {
    if (!IsCountedVar(var)) return;
    auto found = vars.find(var.value.as_id);
    if (found != vars.end()) ++found->second.refs;
  }

  void ReleaseVar(const PP_Var& var) {
    if (!IsCountedVar(var)) return;
    auto found = vars.find(var.value.as_id);
    if (found != vars.end() && --found->second.refs == 0) vars.erase(found);
  }

  void Queue(int64_t delay_ms, std::function<void()> run) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    // A negative delay counts as zero, so no task is due before the current time. The order number
    // rises under the same lock, so tasks due at the same time run in the order they were queued.
    tasks.push_back(Task{now_ms + std::max<int64_t>(delay_ms, 0), next_order++, std::move(run)});
  }

  bool PopDue(Task* task) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (tasks.empty()) return false;
    // The list is unsorted, so each pop searches all of it for the earliest due time and, among
    // equals, the lowest order. With A due at 20, B at 10 and C at 10 queued in that order, they
    // run as B, C, A.
    auto next = std::min_element(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
      return a.due_ms != b.due_ms ? a.due_ms < b.due_ms : a.order < b.order;
    });
    *task = std::move(*next);
    tasks.erase(next);
    // The clock jumps straight to the task's due time, so a delay of 5000 ms costs no real
    // waiting. The maximum keeps time from running backwards.
    now_ms = std::max(now_ms, task->due_ms);
    // The lock ends here, before the caller runs the task. A task may therefore queue another one
    // without blocking on the mutex.
    return true;
  }

  // Where a paint lands, clipped to the image, its source rectangle and the context, once: the
  // image's pixels from (sx, sy) on go to the box `to` of the context.
  struct Placed {
    // Borrowed, not owned: the reference held by the queued paint keeps the image alive until
    // ApplyPaints has copied from it.
    const Resource* image;
    int32_t sx, sy;
    Box to;
  };

  static bool Place(const Paint& paint, const Resource& image, PP_Size context, Placed* placed) {
    const PP_Size size = image.desc.size;
    // All sums here are done in 64 bits, since the module chooses the offsets and rectangles, and
    // a sum near the 32-bit limits would overflow.
    int64_t x0 = 0, y0 = 0, x1 = size.width, y1 = size.height;
    if (paint.has_src) {
      x0 = std::max<int64_t>(0, paint.src.point.x);
      y0 = std::max<int64_t>(0, paint.src.point.y);
      x1 = std::min<int64_t>(x1, int64_t{paint.src.point.x} + paint.src.size.width);
      y1 = std::min<int64_t>(y1, int64_t{paint.src.point.y} + paint.src.size.height);
    }
    // The point places the image's own origin, not that of the source rectangle. Take a 10 by 10
    // image, a source at (2, 2) of 20 by 4, the point (-5, 0) and a context 6 wide and 8 high. The
    // source clips to [2, 10) by [2, 6), which lands on [0, 5) by [2, 6), and copying starts at
    // image pixel (5, 2).
    const int64_t left = paint.top_left.x, top = paint.top_left.y;
    const int64_t to_x0 = std::max<int64_t>(left + x0, 0);
    const int64_t to_y0 = std::max<int64_t>(top + y0, 0);
    const int64_t to_x1 = std::min<int64_t>(left + x1, context.width);
    const int64_t to_y1 = std::min<int64_t>(top + y1, context.height);
    // Also catches a source rectangle with a negative or zero side, whose end does not lie past
    // its start. The caller then drops the paint.
    if (to_x1 <= to_x0 || to_y1 <= to_y0) return false;
    *placed = Placed{&image, static_cast<int32_t>(to_x0 - left), static_cast<int32_t>(to_y0 - top),
                     Box{static_cast<int32_t>(to_x0), static_cast<int32_t>(to_y0),
                         static_cast<int32_t>(to_x1), static_cast<int32_t>(to_y1)}};
    return true;
  }

  // Copies the box from one frame into the other, leaving out the part inside `keep`.
  static void CopyOutside(const Frame& from, const Frame& to, const Box& box, const Box& keep) {
    for (int32_t y = box.y0; y < box.y1; ++y) {
      // Only rows that cross `keep` are split in two. An empty `keep` splits none, so the whole
      // box is copied.
      const bool kept_row = y >= keep.y0 && y < keep.y1 && !keep.empty();
      const auto span = [&](int32_t x0, int32_t x1) {
        if (x1 > x0)
          std::memcpy(to.Row(y) + size_t{4} * x0, from.Row(y) + size_t{4} * x0,
                      size_t{4} * (x1 - x0));
      };
      if (!kept_row) {
        span(box.x0, box.x1);
      } else {
        // For a box over [0, 10) and a `keep` over [3, 7), this copies [0, 3) and [7, 10). If
        // `keep` lies wholly to one side of the box, one span covers the full width and the other
        // comes out empty.
        span(box.x0, std::min(box.x1, keep.x0));
        span(std::max(box.x0, keep.x1), box.x1);
      }
    }
  }

  // Brings the back buffer up to what the context holds, then copies the queued paints into it
  // row by row, each clipped once. A paint that a later one covers whole is skipped, and what the
  // largest paint will write is not brought up first: a paint of the whole context then costs one
  // copy of it. Answers false, with the paints still queued, when no back buffer can be had.
  bool ApplyPaints(Resource& graphics) {
    // A second owner can only be an element's `screen`. It arises when the element was bound
    // elsewhere and this context kept flushing: the swap turned the buffer still on show into the
    // back one, and writing to it would change the picture.
    if (graphics.back.use_count() > 1) {
      // An element that the context no longer feeds still shows this buffer; it stays theirs.
      std::shared_ptr<Frame> fresh = Frame::Zeros(graphics.size);
      if (!fresh) return false;
      graphics.back = std::move(fresh);
      // The fresh buffer holds zeros and not the context's content, so all of it counts as stale
      // and is copied from the front, save what the cover will write.
      graphics.stale = Box{0, 0, graphics.size.width, graphics.size.height};
    }
    std::vector<Paint> queued = std::move(graphics.queued);
    graphics.queued.clear();
    std::vector<Placed> placed;
    placed.reserve(queued.size());
    for (const Paint& paint : queued) {
      Placed where;
      const Resource* image = Find(paint.image, Kind::kImageData);
      if (image && Place(paint, *image, graphics.size, &where)) placed.push_back(where);
    }
    Box cover, painted;
    std::vector<bool> skip(placed.size(), false);
    // Walks from the last paint to the first, so `cover` is the largest box among the later
    // paints. With a full paint, a small one and another full one, only the last is copied. With a
    // full paint followed by a small one, neither is skipped, as the small box does not contain
    // the full one.
    for (size_t i = placed.size(); i-- > 0;) {
      skip[i] = cover.Contains(placed[i].to);
      if (placed[i].to.area() > cover.area()) cover = placed[i].to;
      if (!skip[i]) painted = painted.Union(placed[i].to);
    }
    const Frame& front = *graphics.front;
    const Frame& back = *graphics.back;
    // This must come before the paints, or old pixels would overwrite new ones. Leaving out
    // `cover` is sound because the paint that set it is never skipped and writes every pixel of
    // it. A flush with no paints still needs this copy, since the completion swaps the buffers all
    // the same.
    CopyOutside(front, back, graphics.stale, cover);
    // Copies in queue order, so where paints overlap the later one ends on top. Pixels replace
    // what was there; nothing is blended.
    for (size_t i = 0; i < placed.size(); ++i) {
      if (skip[i]) continue;
      const Placed& p = placed[i];
      const size_t bytes = size_t{4} * (p.to.x1 - p.to.x0);
      // The image's stride can exceed four bytes a pixel, as ImageData_Create may pad its rows,
      // while frame rows have no padding. Source and destination therefore advance by different
      // amounts.
      const int32_t stride = p.image->desc.stride;
      const uint8_t* from =
          p.image->memory.get() + static_cast<size_t>(p.sy) * stride + size_t{4} * p.sx;
      for (int32_t y = p.to.y0; y < p.to.y1; ++y, from += stride)
        std::memcpy(back.Row(y) + size_t{4} * p.to.x0, from, bytes);
    }
    graphics.flushed = painted;
    // Released only now, because the placed entries point into these images and a release may free
    // one.
    for (const Paint& paint : queued) ReleaseResource(paint.image);
    return true;
  }

  Options options;
  std::thread::id main_thread;
  PP_Module module = 0;
  bool loaded = false;
  const PPP_Instance* ppp_instance = nullptr;
  const PPP_Messaging* ppp_messaging = nullptr;
  const PPP_InputEvent* ppp_input_event = nullptr;

  PP_Resource next_handle = 100;  // one sequence for modules, elements and resources
  int64_t next_var = 1;
  std::map<PP_Resource, Resource> resources;
  std::map<int64_t, VarObject> vars;
  std::map<PP_Instance, Element> elements;

  std::mutex queue_mutex;  // guards tasks and next_order: CallOnMainThread may come from any thread
  std::vector<Task> tasks;
  uint64_t next_order = 0;
  // Completions set aside while hold_flushes is set, until DeliverHeldFlushes queues them. This
  // list is touched only on the main thread and so is not under the mutex.
  std::vector<Task> held_flushes;
  // Virtual milliseconds, moved on only by PopDue. It stands still while a task runs, so the
  // module reads the same time throughout one callback.
  int64_t now_ms = 0;

  std::vector<PostedMessage> messages;
  bool last_create_result = false;
  int flushes_started = 0;
  int binds = 0;
};

namespace {

Browser::State* g_browser = nullptr;

// Every main-thread interface call enters through here, which also checks the thread. `function`
// serves only the message printed when that check fails.
Browser::State& Current(const char* function) {
  if (!g_browser) Violation("a browser interface called with no browser alive");
  g_browser->CheckMainThread(function);
  return *g_browser;
}

using Kind = Browser::State::Kind;

// --- PPB_Core;1.0

void Core_AddRefResource(PP_Resource resource) { Current("AddRefResource").AddRefResource(resource); }

void Core_ReleaseResource(PP_Resource resource) {
  Current("ReleaseResource").ReleaseResource(resource);
}

PP_Time Core_GetTime() {
  // A fixed epoch keeps runs repeatable; the virtual clock moves it on.
  return 1.7e9 + (g_browser ? g_browser->now_ms / 1000.0 : 0.0);
}

PP_TimeTicks Core_GetTimeTicks() { return g_browser ? g_browser->now_ms / 1000.0 : 0.0; }

void Core_CallOnMainThread(int32_t delay_ms, PP_CompletionCallback callback, int32_t result) {
  // Uses g_browser directly, because Current would abort a call from another thread, and such
  // calls are allowed here.
  if (!g_browser) Violation("CallOnMainThread with no browser alive");
  if (!callback.func) Violation("CallOnMainThread without a function");
  // The callback is copied into the task, as the argument is gone by the time it runs. The lambda
  // is mutable because running a completion callback takes a pointer that is not const.
  g_browser->Queue(delay_ms, [callback, result]() mutable {
    PP_RunCompletionCallback(&callback, result);
  });
}

PP_Bool Core_IsMainThread() {
  return g_browser && std::this_thread::get_id() == g_browser->main_thread ? PP_TRUE : PP_FALSE;
}

const PPB_Core kCore = {&Core_AddRefResource, &Core_ReleaseResource,  &Core_GetTime,
                        &Core_GetTimeTicks,   &Core_CallOnMainThread, &Core_IsMainThread};

// --- PPB_Instance;1.0

PP_Bool Instance_BindGraphics(PP_Instance instance, PP_Resource device) {
  Browser::State& b = Current("BindGraphics");
  auto element = b.elements.find(instance);
  if (element == b.elements.end() || !element->second.alive || b.options.fail_bind) return PP_FALSE;
  if (device != 0) {
    Browser::State::Resource* graphics = b.Find(device, Kind::kGraphics2D);
    // A context can be bound only to the element it was created for. The flush completion relies
    // on this when it looks up just that one element.
    if (!graphics || graphics->instance != instance) return PP_FALSE;
    b.AddRefResource(device);
  }
  // The new context gained its reference above, before the old one loses its own. Binding the same
  // context again thus cannot drop its count to zero in between. Device 0 only unbinds. The
  // element's screen does not change here; that waits for the next completed flush of the bound
  // context.
  const PP_Resource previous = element->second.bound;
  element->second.bound = device;
  b.ReleaseResource(previous);
  ++b.binds;
  return PP_TRUE;
}

PP_Bool Instance_IsFullFrame(PP_Instance) {
  Current("IsFullFrame");
  return PP_FALSE;
}

const PPB_Instance kInstance = {&Instance_BindGraphics, &Instance_IsFullFrame};

// --- PPB_Messaging;1.0

void Messaging_PostMessage(PP_Instance instance, PP_Var message) {
  Browser::State& b = Current("PostMessage");
  auto element = b.elements.find(instance);
  // Messages from an unknown or destroyed element are dropped silently. Destroy clears `alive`
  // only after DidDestroy returns, so a message posted from within that call is still recorded.
  if (element == b.elements.end() || !element->second.alive) return;
  std::string text;
  if (IsCountedVar(message)) {
    auto found = b.vars.find(message.value.as_id);
    if (found == b.vars.end()) Violation("PostMessage with a released variable");
    // The text is copied, so the module may release its variable at once. A value that is not
    // counted is recorded with its type and an empty text.
    text = found->second.text;
  }
  b.messages.push_back(PostedMessage{instance, message.type, std::move(text)});
}

const PPB_Messaging kMessaging = {&Messaging_PostMessage};

// --- PPB_Graphics2D;1.0

PP_Resource Graphics2D_Create(PP_Instance instance, const PP_Size* size, PP_Bool is_always_opaque) {
  Browser::State& b = Current("Graphics2D.Create");
  if (b.options.fail_context || !size || size->width <= 0 || size->height <= 0) return 0;
  if (int64_t{size->width} * size->height * 4 > kMaxSurfaceBytes) return 0;
  if (!b.elements.count(instance)) return 0;
  Browser::State::Resource graphics{Kind::kGraphics2D};
  graphics.instance = instance;
  graphics.size = *size;
  graphics.opaque = is_always_opaque == PP_TRUE;
  // A browser's backing store and the picture it shows; both untouched until painted.
  graphics.front = Frame::Zeros(*size);
  graphics.back = Frame::Zeros(*size);
  // If either buffer cannot be had, the half-built resource goes with the local variable, and no
  // handle is used up.
  if (!graphics.front || !graphics.back) return 0;
  const PP_Resource handle = b.NewHandle();
  b.resources.emplace(handle, std::move(graphics));
  return handle;
}

PP_Bool Graphics2D_IsGraphics2D(PP_Resource resource) {
  return Current("IsGraphics2D").Find(resource, Kind::kGraphics2D) ? PP_TRUE : PP_FALSE;
}

PP_Bool Graphics2D_Describe(PP_Resource resource, PP_Size* size, PP_Bool* is_always_opaque) {
  Browser::State::Resource* graphics = Current("Graphics2D.Describe").Find(resource, Kind::kGraphics2D);
  // For a bad handle the outputs are still set, to an empty size and false, so the caller does not
  // read leftover values.
  if (size) *size = graphics ? graphics->size : PP_MakeSize(0, 0);
  if (is_always_opaque) *is_always_opaque = graphics && graphics->opaque ? PP_TRUE : PP_FALSE;
  return graphics ? PP_TRUE : PP_FALSE;
}

void Graphics2D_PaintImageData(PP_Resource resource, PP_Resource image, const PP_Point* top_left,
                               const PP_Rect* src_rect) {
  Browser::State& b = Current("PaintImageData");
  Browser::State::Resource* graphics = b.Find(resource, Kind::kGraphics2D);
  // Bad arguments are dropped without a sign to the module, as this call has no result. A null
  // source rectangle is valid and means the whole image.
  if (!graphics || !top_left || !b.Find(image, Kind::kImageData)) return;
  b.AddRefResource(image);
  graphics->queued.push_back(Browser::State::Paint{image, *top_left, src_rect != nullptr,
                                                   src_rect ? *src_rect : PP_Rect{}});
}

int32_t Graphics2D_Flush(PP_Resource resource, PP_CompletionCallback callback) {
  Browser::State& b = Current("Flush");
  Browser::State::Resource* graphics = b.Find(resource, Kind::kGraphics2D);
  // When Flush returns an error, here or after a failed ApplyPaints, the callback is not called.
  // It runs only for a flush that answered PP_OK_COMPLETIONPENDING.
  if (!graphics) return PP_ERROR_BADRESOURCE;
  if (!callback.func) Violation("Flush without a callback on the main thread");
  if (graphics->flush_pending) Violation("Flush while an earlier flush of the context is in flight");
  // The pixels are copied now and not at the completion, so the module may draw into its images
  // again as soon as Flush returns. The element goes on showing the front buffer until then.
  if (!b.ApplyPaints(*graphics)) return PP_ERROR_FAILED;
  graphics->flush_pending = true;
  ++b.flushes_started;
  // The completion shows the buffer the flush wrote, found through the context: nothing is copied.
  Browser::State* state = &b;
  // Holds the handle and not the pointer, as the module may release the context before the
  // completion runs. The lookup then finds nothing and the callback gets PP_ERROR_ABORTED. The two
  // leading zeros are placeholders: only `run` is passed on to Queue, which sets the due time and
  // order.
  Browser::State::Task completion{0, 0, [state, resource, callback]() mutable {
    Browser::State::Resource* target = state->Find(resource, Kind::kGraphics2D);
    int32_t result = PP_ERROR_ABORTED;
    if (target) {
      target->flush_pending = false;
      std::swap(target->front, target->back);
      target->stale = target->flushed;
      result = PP_OK;
      // Only the context's own element can bind it; destroyed elements stay in the map, so
      // looking it up keeps a completion's cost apart from how many elements the page ever had.
      auto element = state->elements.find(target->instance);
      if (element != state->elements.end() && element->second.bound == resource)
        element->second.screen = target->front;
    }
    // Runs last, when the pending mark is cleared and the buffers are swapped, so the callback may
    // flush the same context again at once. The module may also release the context in here, so
    // `target` must not be used after it.
    PP_RunCompletionCallback(&callback, result);
  }};
  if (b.options.hold_flushes)
    b.held_flushes.push_back(std::move(completion));
  else
    b.Queue(0, std::move(completion.run));
  return PP_OK_COMPLETIONPENDING;
}

const PPB_Graphics2D kGraphics2D = {&Graphics2D_Create, &Graphics2D_IsGraphics2D,
                                    &Graphics2D_Describe, &Graphics2D_PaintImageData,
                                    &Graphics2D_Flush};

// --- PPB_ImageData;1.0

PP_ImageDataFormat ImageData_GetNativeImageDataFormat() {
  Current("GetNativeImageDataFormat");
  return PP_IMAGEDATAFORMAT_BGRA_PREMUL;
}

PP_Bool ImageData_IsImageDataFormatSupported(PP_ImageDataFormat format) {
  Current("IsImageDataFormatSupported");
  return format == PP_IMAGEDATAFORMAT_BGRA_PREMUL ? PP_TRUE : PP_FALSE;
}

PP_Resource ImageData_Create(PP_Instance instance, PP_ImageDataFormat format, const PP_Size* size,
                             PP_Bool init_to_zero) {
  Browser::State& b = Current("ImageData.Create");
  if (b.options.refuse_image || format != PP_IMAGEDATAFORMAT_BGRA_PREMUL || !size ||
      size->width <= 0 || size->height <= 0 || !b.elements.count(instance))
    return 0;
  // Padding is test input from the options; a negative value counts as none. For 10 pixels and a
  // padding of 8 the stride is 48 bytes, which callers must read from the descriptor.
  const int64_t stride = int64_t{size->width} * 4 + std::max(0, b.options.image_row_padding);
  // The stride is checked first because the descriptor keeps it in 32 bits. That also holds the
  // product below 2^62, so it cannot overflow. Exactly 2^30 bytes still passes, such as 16384 by
  // 16384 without padding.
  if (stride > std::numeric_limits<int32_t>::max() || stride * size->height > kMaxSurfaceBytes)
    return 0;
  const size_t bytes = static_cast<size_t>(stride * size->height);
  Browser::State::Resource image{Kind::kImageData};
  image.instance = instance;
  image.desc.format = format;
  image.desc.size = *size;
  image.desc.stride = static_cast<int32_t>(stride);
  // Without a request for zeros, the memory takes the byte set in the options. A module that
  // forgets to clear its image can thus be made to show it.
  const uint8_t fill = init_to_zero == PP_TRUE ? 0 : b.options.uncleared_image_byte;
  // Zeros come from fresh pages; only another byte is written.
  if (!image.memory.Allocate(bytes, fill == 0)) return 0;
  if (fill != 0) std::memset(image.memory.get(), fill, bytes);
  const PP_Resource handle = b.NewHandle();
  b.resources.emplace(handle, std::move(image));
  return handle;
}

PP_Bool ImageData_IsImageData(PP_Resource resource) {
  return Current("IsImageData").Find(resource, Kind::kImageData) ? PP_TRUE : PP_FALSE;
}

PP_Bool ImageData_Describe(PP_Resource resource, PP_ImageDataDesc* desc) {
  Browser::State::Resource* image = Current("ImageData.Describe").Find(resource, Kind::kImageData);
  if (desc) {
    if (image) {
      *desc = image->desc;
    } else {
      std::memset(desc, 0, sizeof(*desc));
    }
  }
  return image ? PP_TRUE : PP_FALSE;
}

void* ImageData_Map(PP_Resource resource) {
  Browser::State::Resource* image = Current("ImageData.Map").Find(resource, Kind::kImageData);
  // Hands out the image's own memory, with no copy and no count of mappings. The pointer holds
  // until the last reference to the image goes, and Unmap changes nothing.
  return image ? image->memory.get() : nullptr;
}

void ImageData_Unmap(PP_Resource) { Current("ImageData.Unmap"); }

const PPB_ImageData kImageData = {&ImageData_GetNativeImageDataFormat,
                                  &ImageData_IsImageDataFormatSupported,
                                  &ImageData_Create,
                                  &ImageData_IsImageData,
                                  &ImageData_Describe,
                                  &ImageData_Map,
                                  &ImageData_Unmap};

// --- PPB_InputEvent;1.0

constexpr uint32_t kKnownClasses =
    PP_INPUTEVENT_CLASS_MOUSE | PP_INPUTEVENT_CLASS_KEYBOARD | PP_INPUTEVENT_CLASS_WHEEL;

int32_t InputEvent_Request(PP_Instance instance, uint32_t classes) {
  Browser::State& b = Current("RequestInputEvents");
  auto element = b.elements.find(instance);
  // One unknown bit refuses the whole request, and the classes asked for earlier stay as they
  // were.
  if (element == b.elements.end() || (classes & ~kKnownClasses) != 0) return PP_ERROR_BADARGUMENT;
  // Requests add up: asking for the wheel after the mouse leaves both set. Only
  // ClearInputEventRequest takes classes away.
  element->second.classes |= classes;
  return PP_OK;
}

void InputEvent_ClearInputEventRequest(PP_Instance instance, uint32_t classes) {
  Browser::State& b = Current("ClearInputEventRequest");
  auto element = b.elements.find(instance);
  if (element != b.elements.end()) element->second.classes &= ~classes;
}

PP_Bool InputEvent_IsInputEvent(PP_Resource resource) {
  return Current("IsInputEvent").Find(resource, Kind::kInputEvent) ? PP_TRUE : PP_FALSE;
}

PP_InputEvent_Type InputEvent_GetType(PP_Resource resource) {
  Browser::State::Resource* event = Current("GetType").Find(resource, Kind::kInputEvent);
  return event ? event->type : PP_INPUTEVENT_TYPE_UNDEFINED;
}

PP_TimeTicks InputEvent_GetTimeStamp(PP_Resource resource) {
  Browser::State::Resource* event = Current("GetTimeStamp").Find(resource, Kind::kInputEvent);
  return event ? event->time_stamp : 0.0;
}

uint32_t InputEvent_GetModifiers(PP_Resource resource) {
  Browser::State::Resource* event = Current("GetModifiers").Find(resource, Kind::kInputEvent);
  return event ? event->modifiers : 0;
}

// The first two slots, plain and filtering requests, share one function, so both feed the same
// mask and Deliver treats them alike.
const PPB_InputEvent kInputEvent = {&InputEvent_Request,      &InputEvent_Request,
                                    &InputEvent_ClearInputEventRequest,
                                    &InputEvent_IsInputEvent, &InputEvent_GetType,
                                    &InputEvent_GetTimeStamp, &InputEvent_GetModifiers};

// --- PPB_Var;1.0

void Var_AddRef(PP_Var var) { Current("Var.AddRef").AddRefVar(var); }

void Var_Release(PP_Var var) { Current("Var.Release").ReleaseVar(var); }

PP_Var Var_VarFromUtf8(PP_Module, const char* data, uint32_t len) {
  Browser::State& b = Current("VarFromUtf8");
  // A null pointer gives an empty text whatever the length says. The length counts bytes, so the
  // text may contain zero bytes.
  std::string text(data ? data : "", data ? len : 0);
  // Text that the cleaning would change was not valid UTF-8, and the module gets a null variable
  // instead of a repaired string. A U+FFFD already in the text passes unchanged.
  if (ToValidUtf8(text) != text) return PP_MakeNull();
  return b.NewVar(PP_VARTYPE_STRING, std::move(text));
}

const char* Var_VarToUtf8(PP_Var var, uint32_t* len) {
  Browser::State& b = Current("VarToUtf8");
  if (len) *len = 0;
  // Arrays and dictionaries keep text in the same map, but the module cannot read it through this
  // call.
  if (var.type != PP_VARTYPE_STRING) return nullptr;
  auto found = b.vars.find(var.value.as_id);
  if (found == b.vars.end()) return nullptr;
  if (len) *len = static_cast<uint32_t>(found->second.text.size());
  // Points into the stored string, so it holds only while the variable has a reference. Callers
  // should use `len`, as the text may contain zero bytes.
  return found->second.text.data();
}

const PPB_Var kVar = {&Var_AddRef, &Var_Release, &Var_VarFromUtf8, &Var_VarToUtf8};

const void* GetBrowserInterface(const char* name) {
  if (!g_browser || !name) return nullptr;
  const std::string key(name);
  // Lets a run pretend that the browser lacks an interface, so the module's handling of a null
  // table can be tried.
  if (g_browser->options.missing_interfaces.count(key)) return nullptr;
  static const std::map<std::string, const void*> kTables = {
      {PPB_CORE_INTERFACE, &kCore},
      {PPB_INSTANCE_INTERFACE, &kInstance},
      {PPB_MESSAGING_INTERFACE, &kMessaging},
      {PPB_GRAPHICS_2D_INTERFACE, &kGraphics2D},
      {PPB_IMAGEDATA_INTERFACE, &kImageData},
      {PPB_INPUT_EVENT_INTERFACE, &kInputEvent},
      {PPB_VAR_INTERFACE, &kVar},
  };
  auto found = kTables.find(key);
  return found == kTables.end() ? nullptr : found->second;
}

}  // namespace

Browser::Browser(Options options) : state_(std::make_unique<State>(std::move(options))) {
  // The state already exists here but is not yet published, so the live browser's pointer is
  // intact when this check fails.
  if (g_browser) Violation("a second browser while one is alive");
  g_browser = state_.get();
}

Browser::~Browser() {
  // Elements go first, while the module is still loaded and can answer DidDestroy; Destroy erases
  // no entry, so the loop stays valid. The tasks left over run next, and g_browser is cleared last
  // because they reach the browser through it.
  for (auto& entry : state_->elements)
    if (entry.second.alive) Destroy(entry.first);
  if (state_->loaded) ShutdownModule();
  RunUntilIdle();
  g_browser = nullptr;
}

int32_t Browser::LoadModule() {
  State& b = *state_;
  b.module = b.NewHandle();
  const int32_t result = PPP_InitializeModule(b.module, &GetBrowserInterface);
  b.loaded = result == PP_OK;
  // The module's tables are fetched only after a successful start. After a failed one they stay
  // null, and the methods that call through them test for that.
  if (b.loaded) {
    b.ppp_instance = static_cast<const PPP_Instance*>(PPP_GetInterface(PPP_INSTANCE_INTERFACE));
    b.ppp_messaging = static_cast<const PPP_Messaging*>(PPP_GetInterface(PPP_MESSAGING_INTERFACE));
    b.ppp_input_event =
        static_cast<const PPP_InputEvent*>(PPP_GetInterface(PPP_INPUT_EVENT_INTERFACE));
  }
  return result;
}

void Browser::ShutdownModule() {
  PPP_ShutdownModule();
  state_->loaded = false;
}

bool Browser::module_loaded() const { return state_->loaded; }

const void* Browser::ModuleInterface(const char* name) const { return PPP_GetInterface(name); }

PP_Instance Browser::Embed(const std::vector<std::pair<std::string, std::string>>& attributes) {
  State& b = *state_;
  const PP_Instance instance = b.NewHandle();
  // Entered before DidCreate, so the module can already bind a context, request events or post
  // messages from within that call. The element stays even if DidCreate reports failure.
  b.elements.emplace(instance, State::Element());
  std::vector<const char*> names, values;
  for (const auto& attribute : attributes) {
    // These pointers lead into the caller's strings and hold only during DidCreate, so the module
    // must copy what it wants to keep.
    names.push_back(attribute.first.c_str());
    values.push_back(attribute.second.c_str());
  }
  b.last_create_result =
      b.ppp_instance &&
      b.ppp_instance->DidCreate(instance, static_cast<uint32_t>(attributes.size()), names.data(),
                                values.data()) == PP_TRUE;
  return instance;
}

bool Browser::last_create_result() const { return state_->last_create_result; }

void Browser::ChangeView(PP_Instance instance, const PP_Rect& position) {
  // The clip is relative to the element, not the page, so a fully visible element has its clip at
  // 0, 0.
  ChangeView(instance, position, PP_MakeRectFromXYWH(0, 0, position.size.width, position.size.height));
}

void Browser::ChangeView(PP_Instance instance, const PP_Rect& position, const PP_Rect& clip) {
  State& b = *state_;
  auto element = b.elements.find(instance);
  if (element != b.elements.end() && element->second.alive) element->second.position = position;
  // The module is told even when the instance is unknown or destroyed; only the stored position
  // depends on a live element.
  if (b.ppp_instance) b.ppp_instance->DidChangeView(instance, &position, &clip);
}

void Browser::ChangeFocus(PP_Instance instance, bool has_focus) {
  if (state_->ppp_instance)
    state_->ppp_instance->DidChangeFocus(instance, has_focus ? PP_TRUE : PP_FALSE);
}

bool Browser::DocumentLoad(PP_Instance instance) {
  State& b = *state_;
  if (!b.ppp_instance) return false;
  const PP_Resource loader = b.NewHandle();
  b.resources.emplace(loader, State::Resource{State::Kind::kURLLoader});
  const bool taken = b.ppp_instance->HandleDocumentLoad(instance, loader) == PP_TRUE;
  // Drops the browser's own reference. The loader lives on only if the module added one during the
  // call.
  b.ReleaseResource(loader);
  return taken;
}

void Browser::PostString(PP_Instance instance, const std::string& text) {
  State& b = *state_;
  const PP_Var var = b.NewVar(PP_VARTYPE_STRING, ToValidUtf8(text));
  if (b.ppp_messaging) b.ppp_messaging->HandleMessage(instance, var);
  b.ReleaseVar(var);
}

void Browser::PostValue(PP_Instance instance, const PP_Var& value) {
  // A counted variable would need its reference managed around the call, as PostString does, so it
  // is refused here.
  if (IsCountedVar(value)) Violation("PostValue takes only variables held by value");
  if (state_->ppp_messaging) state_->ppp_messaging->HandleMessage(instance, value);
}

void Browser::PostArray(PP_Instance instance, const std::string& json) {
  State& b = *state_;
  // The JSON is stored as plain text and is not parsed. If the module posts the variable back,
  // that text comes out in the recorded message.
  const PP_Var var = b.NewVar(PP_VARTYPE_ARRAY, json);
  if (b.ppp_messaging) b.ppp_messaging->HandleMessage(instance, var);
  b.ReleaseVar(var);
}

void Browser::PostDictionary(PP_Instance instance, const std::string& json) {
  State& b = *state_;
  const PP_Var var = b.NewVar(PP_VARTYPE_DICTIONARY, json);
  if (b.ppp_messaging) b.ppp_messaging->HandleMessage(instance, var);
  b.ReleaseVar(var);
}

namespace {

bool Deliver(Browser::State& b, PP_Instance instance, Browser::State::Resource event) {
  auto element = b.elements.find(instance);
  const uint32_t classes = element == b.elements.end() ? 0 : element->second.classes;
  // An event of a class the element has not requested is dropped before a handle is made, unless
  // the options force it through. False can thus mean either not delivered or delivered and not
  // handled.
  if (!b.ppp_input_event ||
      (!b.options.deliver_unrequested_events && (classes & ClassOf(event.type)) == 0))
    return false;
  event.time_stamp = b.now_ms / 1000.0;
  const PP_Resource handle = b.NewHandle();
  b.resources.emplace(handle, std::move(event));
  const bool handled = b.ppp_input_event->HandleInputEvent(instance, handle) == PP_TRUE;
  // The event ends with the call unless the module took a reference of its own.
  b.ReleaseResource(handle);
  return handled;
}

}  // namespace

bool Browser::SendMouse(PP_Instance instance, PP_InputEvent_Type type,
                        PP_InputEvent_MouseButton button, uint32_t modifiers) {
  State::Resource event{State::Kind::kInputEvent};
  event.instance = instance;
  event.type = type;
  event.button = button;
  event.modifiers = modifiers;
  return Deliver(*state_, instance, std::move(event));
}

bool Browser::SendKey(PP_Instance instance, PP_InputEvent_Type type, uint32_t modifiers) {
  State::Resource event{State::Kind::kInputEvent};
  event.instance = instance;
  event.type = type;
  event.modifiers = modifiers;
  return Deliver(*state_, instance, std::move(event));
}

void Browser::Destroy(PP_Instance instance) {
  State& b = *state_;
  // Comes before any change here, so the module can still use its element and bound context inside
  // DidDestroy. The element is looked up only afterwards, and a second call for the same instance
  // releases nothing twice.
  if (b.ppp_instance) b.ppp_instance->DidDestroy(instance);
  auto element = b.elements.find(instance);
  if (element == b.elements.end() || !element->second.alive) return;
  element->second.alive = false;
  const PP_Resource bound = element->second.bound;
  element->second.bound = 0;
  b.ReleaseResource(bound);
}

int Browser::RunUntilIdle() {
  int ran = 0;
  State::Task task;
  while (state_->PopDue(&task)) {
    // Tasks queued by a running task count too, so a module that always requeues itself is stopped
    // by this limit instead of hanging the run.
    if (++ran > kMaxTasksPerRun) Violation("the main loop never became idle");
    task.run();
  }
  return ran;
}

int Browser::DeliverHeldFlushes() {
  // Taken out first, so a flush that is held later goes into a fresh list. The completions are
  // only queued here and run at the next RunUntilIdle, in the order the flushes were started.
  std::vector<State::Task> held = std::move(state_->held_flushes);
  state_->held_flushes.clear();
  for (State::Task& task : held) state_->Queue(0, std::move(task.run));
  return static_cast<int>(held.size());
}

const std::vector<PostedMessage>& Browser::messages() const { return state_->messages; }

std::vector<std::string> Browser::TakeMessages(PP_Instance instance) {
  std::vector<std::string> taken;
  std::vector<PostedMessage> kept;
  // Splits the list in two and keeps the order in both, so other elements' messages stay in place
  // for a later call.
  for (PostedMessage& message : state_->messages) {
    if (message.instance == instance)
      taken.push_back(std::move(message.text));
    else
      kept.push_back(std::move(message));
  }
  state_->messages = std::move(kept);
  return taken;
}

Picture Browser::Screen(PP_Instance instance) const {
  Picture picture;
  auto element = state_->elements.find(instance);
  // Before the first completed flush there is no buffer to show, and the answer is an empty
  // picture. After Destroy the last picture is still there.
  if (element == state_->elements.end() || !element->second.screen) return picture;
  const Frame& frame = *element->second.screen;
  picture.width = frame.width;
  picture.height = frame.height;
  // Copies the pixels, so a later flush does not change a picture already taken. One copy is
  // enough because frame rows have no padding.
  picture.bgra.assign(frame.bytes.get(), frame.bytes.get() + frame.row_bytes() * frame.height);
  return picture;
}

PP_Rect Browser::Position(PP_Instance instance) const {
  auto element = state_->elements.find(instance);
  return element == state_->elements.end() ? PP_Rect{} : element->second.position;
}

uint32_t Browser::RequestedEventClasses(PP_Instance instance) const {
  auto element = state_->elements.find(instance);
  return element == state_->elements.end() ? 0 : element->second.classes;
}

// Counts what is still in the map, including a context held only by its binding and images held
// only by queued paints. A rise here between two idle points can show a reference the module never
// released.
int Browser::live_resources() const { return static_cast<int>(state_->resources.size()); }
int Browser::live_vars() const { return static_cast<int>(state_->vars.size()); }
int Browser::flushes_started() const { return state_->flushes_started; }
int Browser::binds() const { return state_->binds; }
int64_t Browser::now_ms() const { return state_->now_ms; }

}  // namespace browser
