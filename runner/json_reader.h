// A small JSON reader for the runner's script lines. Unlike a property tree it keeps every value's
// kind, so that a page's number, boolean, null, array or object reaches the module as what it is.
#ifndef VORMALIN_RUNNER_JSON_READER_H_
#define VORMALIN_RUNNER_JSON_READER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace runner {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind = Kind::kNull;
  bool boolean = false;                                    // kBool
  double number = 0;                                       // kNumber, as the nearest double
  std::string string;                                      // kString, escapes resolved, UTF-8
  std::vector<JsonValue> elements;                         // kArray
  std::vector<std::pair<std::string, JsonValue>> members;  // kObject, in document order
  std::string text;  // the value as written, without the white space around it

  // The number as a page's int32 variable would hold it: integral, in range, and not -0.
  bool IsInt32() const;
  // The member named name, or null when there is none.
  const JsonValue* Find(const std::string& name) const;
};

// Scripts are written by hand; deeper nesting than this is a mistake, and the reader recurses.
constexpr int kMaxJsonDepth = 64;

// Reads text holding exactly one JSON value with optional white space around it. On failure
// answers false and says why in *error, on one line with the column where reading stopped.
bool ReadJson(const std::string& text, JsonValue* value, std::string* error);

}  // namespace runner

#endif  // VORMALIN_RUNNER_JSON_READER_H_
