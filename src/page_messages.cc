/*
 * Builds the page's texts by hand, so that their spacing stays fixed. Numbers go in as they are,
 * while free text passes through JsonEscape before it is set between quotation marks.
 */
#include "src/page_messages.h"

#include <cstdio>
#include <sstream>

namespace vormalin {

const char kInvalidCommandReply[] = "invalid command";

std::string PaintedReply(int32_t variation) {
  std::ostringstream text;
  text << "{ \"message\": \"painted\", \"variation\": " << variation << "}";
  return text.str();
}

std::string ClickMessage(int32_t variation) {
  std::ostringstream text;
  text << "{\"message\": \"click\",\"variation\": " << variation << "}";
  return text.str();
}

std::string ErrorReply(const std::string& why) {
  return "{ \"message\": \"error\", \"error\": \"" + JsonEscape(why) + "\"}";
}

std::string JsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          // The six characters of an escape and the closing null fit in 8.
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

pp::Var MakeMessageVar(const std::string& text) {
  return pp::Var("{\"message\": \"" + JsonEscape(text) + "\"}");
}

}  // namespace vormalin
