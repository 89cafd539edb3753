// The page protocol's command side: reading a "paint" command, drawing it and answering.
//
// A command is read whole and checked before anything of the instance changes: a refused command
// leaves the picture, the formula, the thread slots and the variation of the last good paint, and
// is answered with an error reply that says why. A render pass or a paint that fails puts the
// formula, the thread slots and the variation back as well; every message that is a string gets
// exactly one reply.
#include "src/paint_command.h"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/json_parser/detail/read.hpp>
#include <boost/property_tree/json_parser/detail/standard_callbacks.hpp>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "src/page_messages.h"
#include "src/render_worker.h"
#include "src/vormalin_instance.h"

namespace vormalin {
namespace {

namespace pt = boost::property_tree;
namespace json = boost::property_tree::json_parser::detail;

// The JSON reader's own tree builder, which also notes the members of the top-level object that
// are arrays: in the tree an array, an empty object and a string all look alike.
class CommandReader : public json::standard_callbacks<pt::ptree> {
  using Base = json::standard_callbacks<pt::ptree>;

 public:
  // The parser calls these by name, so they hide the base's.
  void on_begin_array() {
    const bool member = depth_ == 1;
    Base::on_begin_array();
    if (member) arrays_.push_back(&output().back().second);
    ++depth_;
  }
  void on_end_array() {
    Base::on_end_array();
    --depth_;
  }
  void on_begin_object() {
    Base::on_begin_object();
    ++depth_;
  }
  void on_end_object() {
    Base::on_end_object();
    --depth_;
  }

  // Reads text whole; throws json_parser_error where it is no JSON.
  const pt::ptree& Read(const std::string& text) {
    json::encoding<char> encoding;
    json::read_json_internal(text.data(), text.data() + text.size(), encoding, *this,
                             std::string());
    return output();
  }

  bool IsArray(const pt::ptree& member) const {
    return std::find(arrays_.begin(), arrays_.end(), &member) != arrays_.end();
  }

 private:
  int depth_ = 0;
  std::vector<const pt::ptree*> arrays_;
};

// Why a command was refused, in words for the page.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

// A member by the scalar rule: a whole decimal number of 32 bits, white space around it allowed.
int32_t ReadScalar(const pt::ptree& tree, const char* name) {
  try {
    return tree.get<int32_t>(name);
  } catch (const pt::ptree_bad_path&) {
    throw Refused("the member " + Quoted(name) + " is missing");
  } catch (const pt::ptree_bad_data&) {
    throw Refused("the member " + Quoted(name) + " is not a whole 32-bit number");
  }
}

std::vector<int32_t> ReadArray(const CommandReader& reader, const pt::ptree& tree,
                               const char* name) {
  const boost::optional<const pt::ptree&> member = tree.get_child_optional(name);
  if (!member) throw Refused("the member " + Quoted(name) + " is missing");
  if (!reader.IsArray(*member)) throw Refused("the member " + Quoted(name) + " is not an array");
  std::vector<int32_t> values;
  ReadIntArray(tree, &values, name);
  return values;
}

// Why a step that cannot be refused failed, for the page.
std::string Failure(const char* stage, const std::exception* e) {
  if (!e) return std::string(stage) + " failed";
  if (dynamic_cast<const std::bad_alloc*>(e)) return std::string(stage) + " ran out of memory";
  return std::string(stage) + " failed: " + e->what();
}

bool InRange(int32_t index, int32_t count) { return index >= 0 && index < count; }

}  // namespace

TextShape ShapeOf(const std::string& text) {
  TextShape shape;
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',') {
      ++shape.values;
    } else if (c == '[' || c == '{') {
      ++shape.values;
      if (++depth > shape.depth) shape.depth = depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return shape;
}

int32_t ElementValue(const std::string& text) {
  // strtoll saturates at the 64-bit bounds, so clamping its result gives the 32-bit bound for any
  // run of digits, on both processors.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

void ReadIntArray(const pt::ptree& tree, std::vector<int32_t>* array, const char* name) {
  array->clear();
  const pt::ptree& member = tree.get_child(name);
  for (const auto& child : member) array->push_back(ElementValue(child.second.data()));
}

void VormalinInstance::HandleMessage(const pp::Var& message) {
  if (!message.is_string()) return;
  std::string reply;
  const char* stage = "reading the command";
  try {
    reply = RunCommand(message, &stage);
  } catch (const Refused& refused) {
    reply = ErrorReply(refused.what());
  } catch (const std::exception& e) {
    reply = ErrorReply(Failure(stage, &e));
  } catch (...) {
    reply = ErrorReply(Failure(stage, nullptr));
  }
  // A reply that cannot be posted is answered by a shorter one; should that fail too, the
  // exception goes to the platform, which keeps it from the browser.
  try {
    PostMessage(pp::Var(reply));
  } catch (const std::exception& e) {
    PostMessage(pp::Var(ErrorReply(Failure("posting the reply", &e))));
  }
}

std::string VormalinInstance::RunCommand(const pp::Var& message, const char** stage) {
  const std::string text = message.AsString();
  // Cheap scans first, so that neither a long text nor a deep one reaches the reader.
  if (text.size() > kMaxMessageBytes)
    throw Refused("the text is longer than " + std::to_string(kMaxMessageBytes) + " bytes");
  const TextShape shape = ShapeOf(text);
  if (shape.depth > kMaxJsonNesting)
    throw Refused("the text nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
  if (shape.values > kMaxJsonValues)
    throw Refused("the text could hold more than " + std::to_string(kMaxJsonValues) + " values");

  std::vector<int32_t> transform, source, control, dest;
  int32_t variation = 0, registers = 0, threads = 0;
  {
    // The tree lives only while the members are read.
    CommandReader reader;
    const pt::ptree* tree = nullptr;
    try {
      tree = &reader.Read(text);
    } catch (const pt::json_parser_error& e) {
      throw Refused("the text is no valid JSON (line " + std::to_string(e.line()) + ": " +
                    e.message() + ")");
    }
    std::string command;
    try {
      command = tree->get<std::string>("command");
    } catch (const pt::ptree_bad_path&) {
      throw Refused("the member \"command\" is missing");
    }
    if (command != "paint") return kInvalidCommandReply;

    variation = ReadScalar(*tree, "variation");
    registers = ReadScalar(*tree, "NUM_REGISTERS");
    threads = ReadScalar(*tree, "threadcount");
    transform = ReadArray(reader, *tree, "transform");
    source = ReadArray(reader, *tree, "source");
    control = ReadArray(reader, *tree, "control");
    dest = ReadArray(reader, *tree, "dest");
  }

  if (registers < 1 || registers > kMaxRegisters)
    throw Refused("\"NUM_REGISTERS\" must lie from 1 to " + std::to_string(kMaxRegisters));
  if (threads < 0 || threads > kMaxThreads)
    throw Refused("\"threadcount\" must lie from 0 to " + std::to_string(kMaxThreads));
  if (source.size() != transform.size() || control.size() != transform.size() ||
      dest.size() != transform.size())
    throw Refused("\"transform\", \"source\", \"control\" and \"dest\" differ in length");
  // Room for the new slot count, so that setting it below cannot fail; reserving leaves the
  // tables as they are when it cannot get the memory.
  *stage = "making the thread slots";
  worker_args_.reserve(static_cast<size_t>(threads));
  worker_threads_.reserve(static_cast<size_t>(threads));

  // Prune the new formula in place; the old one waits in the locals, to be put back when the
  // command is refused or its render pass or paint fails.
  const int32_t old_registers = num_registers_;
  const size_t old_threads = worker_threads_.size();
  transform_.swap(transform);
  source_.swap(source);
  control_.swap(control);
  dest_.swap(dest);
  num_registers_ = registers;
  *stage = "pruning the formula";
  try {
    try {
      OptimizeFormula();
    } catch (const std::out_of_range&) {
      throw Refused("a step writes a register outside \"NUM_REGISTERS\"");
    }
    for (size_t j = 0; j < transform_.size(); ++j) {
      if (!InRange(source_[j], registers) ||
          (ReadsControl(transform_[j]) && !InRange(control_[j], registers)))
        throw Refused("a step reads a register outside \"NUM_REGISTERS\"");
    }
    SetThreadCount(threads);
    *stage = "the render pass";
    Render();
    *stage = "painting the picture";
    PaintAndFlush();
  } catch (...) {
    transform_.swap(transform);
    source_.swap(source);
    control_.swap(control);
    dest_.swap(dest);
    num_registers_ = old_registers;
    // Within the capacity that both tables had or reserved: no allocation.
    SetThreadCount(static_cast<int32_t>(old_threads));
    throw;
  }
  variation_ = variation;
  *stage = "posting the reply";
  return PaintedReply(variation_);
}

}  // namespace vormalin
