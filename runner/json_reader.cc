// A recursive-descent reader of RFC 8259 JSON, bounded in depth.
#include "runner/json_reader.h"

#include <cmath>
#include <cstdlib>

namespace runner {
namespace {

// Walks the text once, with pos_ at the next unread byte. Each reading method either answers true
// with pos_ just past what it read, or sets error_ through Fail and answers false; callers return
// at once on false, so the first failure is the one reported.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool ReadDocument(JsonValue* value) {
    SkipSpace();
    if (!ReadValue(value, 1)) return false;
    SkipSpace();
    if (pos_ != text_.size()) return Fail("text after the value");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Columns count bytes from 1, so a failure at pos_ 0 is reported as column 1.
  bool Fail(const std::string& what) {
    error_ = what + " at column " + std::to_string(pos_ + 1);
    return false;
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Answering NUL at the end lets callers compare the next character without a bounds check. A
  // real NUL in the text looks the same, which is why ReadValue asks AtEnd before it words its
  // error.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
      ++pos_;
  }

  bool ReadWord(const char* word) {
    const std::string expected(word);
    // compare() stops at the end of the text, so a cut-off word such as "tru" is merely unequal.
    // Letters after a full word, as in "truex", are left for the caller to refuse.
    if (text_.compare(pos_, expected.size(), expected) != 0) return Fail("unknown word");
    pos_ += expected.size();
    return true;
  }

  bool ReadValue(JsonValue* value, int depth) {
    // The outermost value has depth 1. With the limit at 64, 64 nested arrays pass when the
    // innermost is empty, but a number inside it would be at depth 65 and fails.
    if (depth > kMaxJsonDepth)
      return Fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    const size_t start = pos_;
    bool ok;
    switch (Peek()) {
      case '{':
        ok = ReadObject(value, depth);
        break;
      case '[':
        ok = ReadArray(value, depth);
        break;
      case '"':
        value->kind = JsonValue::Kind::kString;
        ok = ReadString(&value->string);
        break;
      case 't':
        value->kind = JsonValue::Kind::kBool;
        value->boolean = true;
        ok = ReadWord("true");
        break;
      case 'f':
        // The boolean member is not set here: each value passed in is freshly made, so it is still
        // false.
        value->kind = JsonValue::Kind::kBool;
        ok = ReadWord("false");
        break;
      case 'n':
        value->kind = JsonValue::Kind::kNull;
        ok = ReadWord("null");
        break;
      case '\0':
        return Fail(AtEnd() ? "a value missing" : "a NUL character");
      default:
        // Any other character lands here too, and ReadNumber refuses it as no JSON value.
        ok = ReadNumber(value);
        break;
    }
    // Callers have skipped white space, so the slice runs from the value's first character to its
    // last. ReadPost passes arrays and objects on in this form.
    if (ok) value->text = text_.substr(start, pos_ - start);
    return ok;
  }

  bool ReadObject(JsonValue* value, int depth) {
    value->kind = JsonValue::Kind::kObject;
    ++pos_;  // {
    SkipSpace();
    if (Peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      // After a comma a name must follow, so {"a":1,} fails here; the empty object was dealt with
      // before the loop.
      if (Peek() != '"') return Fail("a member name missing");
      std::string name;
      if (!ReadString(&name)) return false;
      SkipSpace();
      if (Peek() != ':') return Fail("':' missing");
      ++pos_;
      SkipSpace();
      JsonValue member;
      if (!ReadValue(&member, depth + 1)) return false;
      // Repeated names are all kept, in order, and Find answers the first. A caller that wants
      // names to be unique must check for itself.
      value->members.emplace_back(std::move(name), std::move(member));
      SkipSpace();
      if (Peek() == '}') {
        ++pos_;
        return true;
      }
      if (Peek() != ',') return Fail("',' or '}' missing");
      ++pos_;
    }
  }

  bool ReadArray(JsonValue* value, int depth) {
    value->kind = JsonValue::Kind::kArray;
    ++pos_;  // [
    SkipSpace();
    if (Peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipSpace();
      JsonValue element;
      if (!ReadValue(&element, depth + 1)) return false;
      value->elements.push_back(std::move(element));
      SkipSpace();
      if (Peek() == ']') {
        ++pos_;
        return true;
      }
      if (Peek() != ',') return Fail("',' or ']' missing");
      ++pos_;
    }
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  bool ReadNumber(JsonValue* value) {
    const size_t start = pos_;
    if (Peek() == '-') ++pos_;
    // A leading zero ends the whole part: in 01 only the 0 is read, and the caller then fails on
    // the 1.
    if (Peek() == '0') {
      ++pos_;
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++pos_;
    } else {
      return Fail("no JSON value");
    }
    if (Peek() == '.') {
      ++pos_;
      if (!IsDigit(Peek())) return Fail("digits missing after '.'");
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!IsDigit(Peek())) return Fail("digits missing in the exponent");
      while (IsDigit(Peek())) ++pos_;
    }
    value->kind = JsonValue::Kind::kNumber;
    // The grammar above is a subset of strtod's, so it reads exactly those characters; out of
    // range gives an infinity or zero, as a page's number would.
    value->number = std::strtod(text_.substr(start, pos_ - start).c_str(), nullptr);
    return true;
  }

  // The first byte tells the length and each following byte carries six bits. For 0x20AC the
  // three-byte branch gives 0xE2, 0x82, 0xAC. Callers pass at most 0x10FFFF, the largest value a
  // surrogate pair can yield.
  static void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | code >> 6));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | code >> 12));
      out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | code >> 18));
      out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // Each digit shifts the earlier ones up by four bits, so 00e9 gives 0xE9. On a bad digit or the
  // end of the text pos_ stays there, and the error names that column.
  bool ReadHex4(uint32_t* code) {
    *code = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      const char c = Peek();
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return Fail("four hexadecimal digits missing after \\u");
      *code = *code << 4 | static_cast<uint32_t>(digit);
    }
    return true;
  }

  bool ReadString(std::string* out) {
    ++pos_;  // "
    for (;;) {
      if (AtEnd()) return Fail("a string not closed");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character in a string");
      if (c != '\\') {
        out->push_back(c);
        ++pos_;
        continue;
      }
      ++pos_;
      const char escape = Peek();
      ++pos_;
      switch (escape) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          uint32_t code;
          if (!ReadHex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
            const size_t mark = pos_;
            pos_ += 2;
            uint32_t low;
            if (!ReadHex4(&low)) return false;
            if (low >= 0xDC00 && low < 0xE000)
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            else
              pos_ = mark;  // not a pair: the high half stands alone
          }
          // A half of a pair on its own has no UTF-8 form; a page's text would show U+FFFD.
          if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
          AppendUtf8(code, out);
          break;
        }
        default:
          // Steps back so that the column names the character after the backslash, or the end of
          // the text when nothing follows it.
          --pos_;
          return Fail("an unknown escape in a string");
      }
    }
  }

  // Held by reference, so the text must outlive the reader.
  const std::string& text_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// The value counts, not the spelling: 1e2 and 3.0 are integers here. Callers cast number to
// int32_t after this check, so the range test must hold before they do; the infinities strtod can
// give fail it. Minus zero stays a double because an int32 would lose its sign.
bool JsonValue::IsInt32() const {
  return kind == Kind::kNumber && number >= -2147483648.0 && number <= 2147483647.0 &&
         std::trunc(number) == number && !(number == 0 && std::signbit(number));
}

// A value of another kind has no members and so answers null. The pointer leads into members and
// lasts only as long as they stay unchanged.
const JsonValue* JsonValue::Find(const std::string& name) const {
  for (const auto& member : members)
    if (member.first == name) return &member.second;
  return nullptr;
}

// After a failure *value may hold the part read so far; *error is written only then.
bool ReadJson(const std::string& text, JsonValue* value, std::string* error) {
  Reader reader(text);
  *value = JsonValue();
  if (reader.ReadDocument(value)) return true;
  *error = reader.error();
  return false;
}

}  // namespace runner
