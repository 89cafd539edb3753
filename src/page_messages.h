// The texts that the module posts to its page. Each has its own exact spacing, which pages match.
#ifndef VORMALIN_SRC_PAGE_MESSAGES_H_
#define VORMALIN_SRC_PAGE_MESSAGES_H_

#include <cstdint>
#include <string>

#include "ppapi/cpp/var.h"

namespace vormalin {

// {"message": "painted", ...}: the answer to a "paint" command that was drawn.
std::string PaintedReply(int32_t variation);
// {"message": "click", ...}: a mouse button was released over the element.
std::string ClickMessage(int32_t variation);
// The answer to a command that is not "paint".
extern const char kInvalidCommandReply[];
// {"message": "error", "error": why}: the answer to a "paint" command that was refused.
std::string ErrorReply(const std::string& why);

// text as the inside of a JSON string: quotation marks, backslashes and control characters escaped.
std::string JsonEscape(const std::string& text);

// A string variable holding {"message": "text"}, text escaped.
pp::Var MakeMessageVar(const std::string& text);

}  // namespace vormalin

#endif  // VORMALIN_SRC_PAGE_MESSAGES_H_
