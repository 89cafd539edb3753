// The "paint" command: how the page's JSON text becomes a formula, and the limits it must keep.
#ifndef VORMALIN_SRC_PAINT_COMMAND_H_
#define VORMALIN_SRC_PAINT_COMMAND_H_

#include <boost/property_tree/ptree.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vormalin {

// Deepest nesting of objects and arrays that a command may have. A command needs 3 levels (the
// command, its arrays, an object among their elements); the JSON reader, and the tree's copy and
// destructor, recurse once per level without a limit of their own.
constexpr int kMaxJsonNesting = 8;
// The longest text a message may have, and the most values (array elements, object members and the
// whole) it may hold; both are checked before the JSON reader sees the text. A formula of 100 000
// steps takes 1.2 MB and 400 005 values written plainly, 2 MB with three-digit register numbers.
// The reader's tree costs about 300 bytes a value, so no text costs much more to read than such a
// formula, some 160 MB on x86-64; long strings cost only their length.
constexpr size_t kMaxMessageBytes = size_t{4} << 20;
constexpr size_t kMaxJsonValues = size_t{1} << 19;
// The most registers and threads a "paint" may ask for: far beyond any page's formula, and always
// affordable, on x86-32 too, where a process runs out of thread stacks at about 500 threads.
constexpr int32_t kMaxRegisters = 256;
constexpr int32_t kMaxThreads = 256;

// What the cheap scan before the reader sees of a text, JSON or not, brackets and commas inside
// strings not counted: the deepest nesting of objects and arrays, and a bound on the values it
// holds when it is JSON (one more than its commas and opening brackets).
struct TextShape {
  int depth = 0;
  size_t values = 1;
};
TextShape ShapeOf(const std::string& text);

// A JSON element's text as an integer: leading white space, an optional sign and the longest run of
// decimal digits; 0 without digits; beyond the 32-bit range the nearest bound.
int32_t ElementValue(const std::string& text);

// Replaces *array with the element values of the children of member name, in document order.
// Throws boost::property_tree::ptree_bad_path when the member is missing, leaving *array empty.
void ReadIntArray(const boost::property_tree::ptree& tree, std::vector<int32_t>* array,
                  const char* name);

}  // namespace vormalin

#endif  // VORMALIN_SRC_PAINT_COMMAND_H_
