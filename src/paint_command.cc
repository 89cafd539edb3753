// The page protocol's command side: reading a "paint" command, drawing it and answering.
//
// A command is read whole and checked before anything of the instance changes: a refused command
// leaves the picture, the formula, the thread slots and the variation of the last good paint, and
// is answered with an error reply that says why.
#include "src/paint_command.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <boost/property_tree/json_parser.hpp>

#include "src/page_messages.h"
#include "src/render_worker.h"
#include "src/vormalin_instance.h"

namespace vormalin {
namespace {

namespace pt = boost::property_tree;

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

std::vector<int32_t> ReadArray(const pt::ptree& tree, const char* name) {
  std::vector<int32_t> values;
  try {
    ReadIntArray(tree, &values, name);
  } catch (const pt::ptree_bad_path&) {
    throw Refused("the member " + Quoted(name) + " is missing");
  }
  return values;
}

bool InRange(int32_t index, int32_t count) { return index >= 0 && index < count; }

}  // namespace

bool NestsDeeperThan(const std::string& text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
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
  const std::string text = message.AsString();

  // The old formula, kept to be put back if the new one is refused.
  std::vector<int32_t> transform, source, control, dest;
  const int32_t old_registers = num_registers_;
  bool swapped = false;
  try {
    if (NestsDeeperThan(text, kMaxJsonNesting))
      throw Refused("the text nests deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    pt::ptree tree;
    try {
      std::istringstream stream(text);
      pt::read_json(stream, tree);
    } catch (const pt::json_parser_error& e) {
      throw Refused("the text is no valid JSON (line " + std::to_string(e.line()) + ": " +
                    e.message() + ")");
    }
    std::string command;
    try {
      command = tree.get<std::string>("command");
    } catch (const pt::ptree_bad_path&) {
      throw Refused("the member \"command\" is missing");
    }
    if (command != "paint") {
      PostMessage(pp::Var(kInvalidCommandReply));
      return;
    }

    const int32_t variation = ReadScalar(tree, "variation");
    const int32_t registers = ReadScalar(tree, "NUM_REGISTERS");
    const int32_t threads = ReadScalar(tree, "threadcount");
    transform = ReadArray(tree, "transform");
    source = ReadArray(tree, "source");
    control = ReadArray(tree, "control");
    dest = ReadArray(tree, "dest");

    if (registers < 1 || registers > kMaxRegisters)
      throw Refused("\"NUM_REGISTERS\" must lie from 1 to " + std::to_string(kMaxRegisters));
    if (threads < 0 || threads > kMaxThreads)
      throw Refused("\"threadcount\" must lie from 0 to " + std::to_string(kMaxThreads));
    if (source.size() != transform.size() || control.size() != transform.size() ||
        dest.size() != transform.size())
      throw Refused("\"transform\", \"source\", \"control\" and \"dest\" differ in length");

    // Prune the new formula in place; the old one waits in the locals.
    transform_.swap(transform);
    source_.swap(source);
    control_.swap(control);
    dest_.swap(dest);
    num_registers_ = registers;
    swapped = true;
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

    variation_ = variation;
    SetThreadCount(threads);
  } catch (const std::exception& e) {
    if (swapped) {
      transform_.swap(transform);
      source_.swap(source);
      control_.swap(control);
      dest_.swap(dest);
      num_registers_ = old_registers;
    }
    const Refused* refused = dynamic_cast<const Refused*>(&e);
    PostMessage(pp::Var(ErrorReply(refused ? refused->what() : "the module ran out of memory")));
    return;
  }

  Render();
  PaintAndFlush();
  PostMessage(pp::Var(PaintedReply(variation_)));
}

}  // namespace vormalin
