// The "paint" command: how the page's JSON text becomes a formula, and the limits it must keep.
#ifndef VORMALIN_SRC_PAINT_COMMAND_H_
#define VORMALIN_SRC_PAINT_COMMAND_H_

#include <cstdint>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

namespace vormalin {

// Deepest nesting of objects and arrays that a command may have. A command needs 3 levels (the
// command, its arrays, an object among their elements); the JSON reader, and the tree's copy and
// destructor, recurse once per level without a limit of their own.
constexpr int kMaxJsonNesting = 8;
// The most registers and threads a "paint" may ask for: far beyond any page's formula, and always
// affordable, on x86-32 too, where a process runs out of thread stacks at about 500 threads.
constexpr int32_t kMaxRegisters = 256;
constexpr int32_t kMaxThreads = 256;

// Whether text nests objects and arrays deeper than max_depth, brackets inside strings not
// counted. Scans any text, JSON or not.
bool NestsDeeperThan(const std::string& text, int max_depth);

// A JSON element's text as an integer: leading white space, an optional sign and the longest run of
// decimal digits; 0 without digits; beyond the 32-bit range the nearest bound.
int32_t ElementValue(const std::string& text);

// Replaces *array with the element values of the children of member name, in document order.
// Throws boost::property_tree::ptree_bad_path when the member is missing, leaving *array empty.
void ReadIntArray(const boost::property_tree::ptree& tree, std::vector<int32_t>* array,
                  const char* name);

}  // namespace vormalin

#endif  // VORMALIN_SRC_PAINT_COMMAND_H_
