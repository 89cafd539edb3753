// The text of a "paint" command, as a page would post it: for tests and the fuzzer.
#ifndef VORMALIN_TESTS_SUPPORT_PAINT_TEXT_H_
#define VORMALIN_TESTS_SUPPORT_PAINT_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vormalin {

// Builds the JSON text of a paint message from plain integers and vectors. PaintCommand writes the
// scalars and passes each of the four vectors through JsonArray, which puts a separator before
// every value but the first: 1 and 2 become [1, 2], and an empty vector becomes []. Nothing is
// checked, so unequal lengths and out-of-range numbers go out as given.
inline std::string JsonArray(const std::vector<int32_t>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
  return text + "]";
}

// Every value is a decimal integer, so nothing needs escaping. The keys must match the receiver's
// spelling, capitals included.
inline std::string PaintCommand(int32_t variation, int32_t registers, int32_t threads,
                                const std::vector<int32_t>& transform,
                                const std::vector<int32_t>& source,
                                const std::vector<int32_t>& control,
                                const std::vector<int32_t>& dest) {
  return "{\"command\": \"paint\", \"variation\": " + std::to_string(variation) +
         ", \"NUM_REGISTERS\": " + std::to_string(registers) +
         ", \"threadcount\": " + std::to_string(threads) + ", \"transform\": " +
         JsonArray(transform) + ", \"source\": " + JsonArray(source) +
         ", \"control\": " + JsonArray(control) + ", \"dest\": " + JsonArray(dest) + "}";
}

}  // namespace vormalin

#endif  // VORMALIN_TESTS_SUPPORT_PAINT_TEXT_H_
