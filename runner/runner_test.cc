// The runner's tests: the script reader and the PNG writer on their own, and the built vormalin
// executable run on files in a scratch folder. Pictures are read back by stb's decoder, which
// shares no code with the writer's side.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "runner/page_script.h"
#include "runner/png_writer.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace runner {
namespace {

// --- The script reader.

std::vector<Action> Parse(const std::string& script, std::string* error) {
  // The text is read through a stream as a script file would be. error is emptied first, so a
  // message left by an earlier Parse cannot be taken for this one's, and a failed parse gives an
  // empty list even if some lines before the bad one were read.
  std::istringstream in(script);
  std::vector<Action> actions;
  error->clear();
  if (!ParseScript(in, &actions, error)) actions.clear();
  return actions;
}

const char kEmbed[] = "{\"embed\": \"a\", \"width\": 10, \"height\": 10}\n";

// One value and what the reader should make of it. type decides which of number and text the test
// looks at; the other field is a filler.
struct PostedKind {
  const char* value;  // as written after "value":
  PP_VarType type;
  double number;     // int32 or double; 1 or 0 for a boolean
  const char* text;  // what an array, dictionary or string carries
};

// The integers sit on the edges of int32: 2147483647 is its largest value and stays an integer,
// one more becomes a double. 3e1 is written with an exponent but is the whole number 30, so it is
// an int32 as well.
const PostedKind kPostedKinds[] = {
    {"12", PP_VARTYPE_INT32, 12, ""},
    {"-2147483648", PP_VARTYPE_INT32, -2147483648.0, ""},
    {"2147483647", PP_VARTYPE_INT32, 2147483647.0, ""},
    {"2147483648", PP_VARTYPE_DOUBLE, 2147483648.0, ""},
    {"3e1", PP_VARTYPE_INT32, 30, ""},
    {"1.5", PP_VARTYPE_DOUBLE, 1.5, ""},
    // The library reads a number without a fraction or exponent as an integer, and -0 so written
    // as 0; -0.0 keeps its sign.
    {"-0", PP_VARTYPE_INT32, 0, ""},
    {"-0.0", PP_VARTYPE_DOUBLE, -0.0, ""},
    {"18446744073709551615", PP_VARTYPE_DOUBLE, 18446744073709551615.0, ""},
    {"true", PP_VARTYPE_BOOL, 1, ""},
    {"false", PP_VARTYPE_BOOL, 0, ""},
    {"null", PP_VARTYPE_NULL, 0, ""},
    // An array's or dictionary's description is the library's compact text, members in order.
    {"[1, [2]]", PP_VARTYPE_ARRAY, 0, "[1,[2]]"},
    {"{\"x\": 1, \"command\": \"paint\"}", PP_VARTYPE_DICTIONARY, 0,
     "{\"x\":1,\"command\":\"paint\"}"},
    {"\"paint\"", PP_VARTYPE_STRING, 0, "paint"},
};

// A page's value reaches the module as a variable of its own kind, never as its text.
TEST(ScriptReaderTest, PostedValuesKeepTheirKind) {
  // All rows are tried in one test; the trace puts the row's own text into a failure message,
  // which otherwise would not tell which value broke.
  for (const PostedKind& kind : kPostedKinds) {
    SCOPED_TRACE(kind.value);
    std::string error;
    const std::vector<Action> actions =
        Parse(std::string(kEmbed) + "{\"post\": \"a\", \"value\": " + kind.value + "}", &error);
    // An ASSERT rather than an EXPECT, because actions[1] is read next and a refused script leaves
    // the list empty.
    ASSERT_EQ(actions.size(), 2u) << error;
    const Action& post = actions[1];
    ASSERT_EQ(post.kind, Action::Kind::kPost);
    EXPECT_EQ(post.post_type, kind.type);
    switch (kind.type) {
      case PP_VARTYPE_INT32:
        EXPECT_EQ(post.scalar.type, PP_VARTYPE_INT32);
        // number is a double, which holds each int32 exactly, so comparing the two loses nothing
        // even at -2147483648.
        EXPECT_EQ(post.scalar.value.as_int, kind.number);
        break;
      case PP_VARTYPE_DOUBLE:
        EXPECT_EQ(post.scalar.type, PP_VARTYPE_DOUBLE);
        EXPECT_EQ(post.scalar.value.as_double, kind.number);
        // -0.0 == 0.0 is true, so the comparison above would pass a lost sign; signbit tells the
        // two apart.
        EXPECT_EQ(std::signbit(post.scalar.value.as_double), std::signbit(kind.number));
        break;
      case PP_VARTYPE_BOOL:
        EXPECT_EQ(post.scalar.type, PP_VARTYPE_BOOL);
        EXPECT_EQ(post.scalar.value.as_bool, kind.number ? PP_TRUE : PP_FALSE);
        break;
      case PP_VARTYPE_NULL:
        EXPECT_EQ(post.scalar.type, PP_VARTYPE_NULL);
        break;
      // Arrays, dictionaries and strings end here: they carry text instead of a scalar, the first
      // two as compact JSON.
      default:
        EXPECT_EQ(post.text, kind.text);
    }
  }
}

TEST(ScriptReaderTest, ResolvesEscapesInText) {
  std::string error;
  // The raw string hands the backslashes to the reader as they stand, so it is the reader and not
  // the C++ compiler that resolves them.
  const std::vector<Action> actions = Parse(
      std::string(kEmbed) + R"({"post": "a", "text": "q\"b\\s\/\n\u00e9\ud83d\ude00x"})", &error);
  ASSERT_EQ(actions.size(), 2u) << error;
  EXPECT_EQ(actions[1].text, "q\"b\\s/\n\xC3\xA9\xF0\x9F\x98\x80x");
}

TEST(ScriptReaderTest, ReadsEveryActionWithItsFields) {
  std::string error;
  const std::string script = std::string(kEmbed) + "\n   \n" +
                             R"({"view": "a", "x": -3, "y": 4, "width": 0, "height": 4096}
{"mouse": "a", "type": "up", "button": "right", "modifiers": ["shift", "meta"]}
{"mouse": "a", "type": "move"}
{"key": "a", "type": "char", "modifiers": ["alt"]}
{"snapshot": "a", "out": "a.png"}
{"destroy": "a"}
{"post": "a", "texts": ["x", "", "y"]}
)";
  const std::vector<Action> actions = Parse(script, &error);
  // One action from kEmbed and seven from the raw string. The indexes below follow the order of
  // the lines.
  ASSERT_EQ(actions.size(), 8u) << error;
  EXPECT_EQ(actions[0].view.size.width, 10);
  EXPECT_EQ(actions[1].line, 4);
  EXPECT_EQ(actions[1].view.point.x, -3);
  EXPECT_EQ(actions[1].view.point.y, 4);
  // 0 and 4096 are the two ends of the accepted range; kBadLines holds -1 and 4097, the first
  // values outside it.
  EXPECT_EQ(actions[1].view.size.width, 0);
  EXPECT_EQ(actions[1].view.size.height, 4096);
  EXPECT_EQ(actions[2].event_type, PP_INPUTEVENT_TYPE_MOUSEUP);
  EXPECT_EQ(actions[2].button, PP_INPUTEVENT_MOUSEBUTTON_RIGHT);
  // Several modifiers are joined into one bit mask, here shift and meta together.
  EXPECT_EQ(actions[2].modifiers,
            uint32_t{PP_INPUTEVENT_MODIFIER_SHIFTKEY | PP_INPUTEVENT_MODIFIER_METAKEY});
  // The move names no button, and the action must then say so explicitly with the "none" value.
  EXPECT_EQ(actions[3].button, PP_INPUTEVENT_MOUSEBUTTON_NONE);
  EXPECT_EQ(actions[4].event_type, PP_INPUTEVENT_TYPE_CHAR);
  EXPECT_EQ(actions[4].modifiers, uint32_t{PP_INPUTEVENT_MODIFIER_ALTKEY});
  EXPECT_EQ(actions[5].out, "a.png");
  EXPECT_EQ(actions[6].kind, Action::Kind::kDestroy);
  EXPECT_EQ(actions[7].kind, Action::Kind::kPostTexts);
  // The empty string in the middle is a message like the others and must not be skipped.
  EXPECT_EQ(actions[7].texts, (std::vector<std::string>{"x", "", "y"}));
}

// A line that must be refused. reason is matched as a substring, so the wording around it is free
// to change.
struct BadLine {
  const char* line;
  const char* reason;  // a part of the reason given
};

// Each line is parsed after kEmbed, which is why naming "b" fails as unknown and embedding "a"
// again fails as a repeat. Apart from its one mistake a line should be well formed, or the reader
// may complain of something else first and the reason will not match.
const BadLine kBadLines[] = {
    {"embed a", "no JSON"},
    {R"({"embed": "a", "width": 1, "height": 1)", "no JSON"},
    {R"(["embed", "a"])", "must be a JSON object"},
    {R"({"paint": "a"})", "no action"},
    {R"({"post": "a", "destroy": "a", "text": ""})", "one action a line"},
    {R"({"post": "a", "text": "x", "text": "y"})", "twice"},
    {R"({"post": "a", "txt": "x"})", "\"txt\""},
    {R"({"post": "a"})", "one of \"text\", \"texts\" or \"value\""},
    {R"({"post": "a", "text": "x", "value": 1})", "one of \"text\", \"texts\" or \"value\""},
    {R"({"post": "a", "text": "x", "texts": ["y"]})", "one of \"text\", \"texts\""},
    {R"({"post": "a", "texts": "x"})", "list of strings"},
    {R"({"post": "a", "texts": ["x", 1]})", "list of strings"},
    // Where the library reads stricter than a page would: a number beyond a double's range,
    // a half of a surrogate pair alone, bytes that are no UTF-8.
    {R"({"post": "a", "value": 1e400})", "no JSON"},
    {R"({"post": "a", "text": "\ud800x"})", "no JSON"},
    {"{\"post\": \"a\", \"text\": \"\xC3\"}", "no JSON"},
    {R"({"post": "a", "value": {"b": 1, "b": 2}})", "\"b\" twice"},
    {R"({"post": "a", "text": 5})", "must be a string"},
    {R"({"post": "b", "text": "x"})", "no element \"b\""},
    {R"({"embed": "a", "width": 1, "height": 1})", "embedded already"},
    {R"({"embed": "", "width": 1, "height": 1})", "not be empty"},
    {R"({"embed": "c\td", "width": 1, "height": 1})", "control characters"},
    {R"({"embed": "c", "width": 1})", "needs \"height\""},
    {R"({"view": "a", "x": 0, "y": 0, "width": 4097, "height": 1})", "from 0 to 4096"},
    {R"({"view": "a", "x": 0, "y": 0, "width": -1, "height": 1})", "from 0 to 4096"},
    {R"({"view": "a", "x": 0.5, "y": 0, "width": 1, "height": 1})", "whole number"},
    {R"({"view": "a", "x": "0", "y": 0, "width": 1, "height": 1})", "whole number"},
    {R"({"mouse": "a", "type": "click"})", "\"type\" must be"},
    {R"({"mouse": "a", "type": "up", "button": "left", "modifiers": ["hyper"]})", "modifier"},
    {R"({"mouse": "a", "type": "up", "modifiers": "shift"})", "must be a list"},
    {R"({"key": "a", "type": "down", "button": "left"})", "\"button\""},
    {R"({"snapshot": "a", "out": ""})", "must name a file"},
};

TEST(ScriptReaderTest, RefusesBadLinesWithTheirNumber) {
  for (const BadLine& bad : kBadLines) {
    std::string error;
    const std::vector<Action> actions = Parse(std::string(kEmbed) + "\n" + bad.line, &error);
    EXPECT_TRUE(actions.empty()) << bad.line;
    // rfind with position 0 can match at the very start and nowhere else, so this tests for a
    // prefix without searching the whole text.
    EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << bad.line << " gives " << error;
    EXPECT_NE(error.find(bad.reason), std::string::npos) << bad.line << " gives " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << bad.line;
  }
}

// A line nested without end must be refused, not crash. The action's object is the first level.
TEST(ScriptReaderTest, RefusesDeepNesting) {
  // Builds a value of arrays nested levels deep: post(2) ends in "value": [[]]}. The brackets are
  // balanced, so depth is the sole reason to refuse it.
  const auto post = [](int levels) {
    return std::string(kEmbed) + "{\"post\": \"a\", \"value\": " + std::string(levels, '[') +
           std::string(levels, ']') + "}";
  };
  std::string error;
  // The surrounding object takes one level, so kMaxScriptDepth - 1 arrays reach the limit exactly
  // and are accepted; one more array, on the next line, goes past it.
  EXPECT_EQ(Parse(post(kMaxScriptDepth - 1), &error).size(), 2u) << error;
  EXPECT_TRUE(Parse(post(kMaxScriptDepth), &error).empty());
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
  // A million brackets that are never closed. The text is broken JSON too, but the message must
  // speak of nesting, which shows that reading stopped at the limit instead of going down to the
  // end of the line.
  EXPECT_TRUE(Parse(std::string(kEmbed) + std::string(1000000, '['), &error).empty());
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

// --- The PNG writer.

struct Rgba {
  // The channels are ints although they hold bytes, because a stream would print an unsigned char
  // as a character and not as a number.
  int red, green, blue, alpha;
  bool operator==(const Rgba& other) const {
    return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
  }
};

// GoogleTest finds this operator through the argument's namespace and uses it to print both
// colours when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
}

// A decoded picture. rgba has four bytes a pixel, row after row without padding, whatever channels
// says; a default one has no pixels and stands for a failed decode.
struct Png {
  int width = 0;
  int height = 0;
  int channels = 0;  // in the file
  std::vector<unsigned char> rgba;
  Rgba At(int x, int y) const {
    // In a picture 100 wide, pixel (25, 10) starts at (10 * 100 + 25) * 4 = 4100. The cast comes
    // first so that the whole product is computed as size_t. x and y must lie within the picture.
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return Rgba{p[0], p[1], p[2], p[3]};
  }
};

Png DecodePng(const unsigned char* bytes, size_t size) {
  Png png;
  // The final 4 asks stb for RGBA pixels in any case, with alpha 255 where the file has none,
  // while png.channels still receives the count stored in the file. That is how the tests can tell
  // an RGB file from an RGBA one.
  unsigned char* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &png.width,
                                                &png.height, &png.channels, 4);
  if (!pixels) {
    // ASSERT macros return without a value and cannot be used in a function that returns a Png.
    // The failure is recorded here and the caller goes on with an empty picture, whose width of 0
    // stops it at its own ASSERT.
    ADD_FAILURE() << "no PNG: " << stbi_failure_reason();
    return Png();
  }
  // stb owns the buffer it returns, so the pixels are copied out before it is freed.
  png.rgba.assign(pixels, pixels + static_cast<size_t>(png.width) * png.height * 4);
  stbi_image_free(pixels);
  return png;
}

// stb's decoder does not check the zlib stream's own check value; zlib's inflate does, as
// stricter readers do. Answers the inflated length of the data chunks, or -1 when the stream is
// broken, ends early or has bytes after its end.
long InflatedLength(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> stream;
  // The first 8 bytes are the PNG signature. A chunk is a 4-byte length, a 4-byte type, the data
  // and a 4-byte CRC, hence 12 bytes besides the data; the condition makes sure those can be there
  // before the length is read.
  for (size_t at = 8; at + 12 <= png.size();) {
    // The length is big-endian: bytes 0, 0, 1, 2 give 258. Widening each byte to size_t first
    // keeps the shift by 24 out of the sign bit of an int.
    const size_t length =
        size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
    if (at + 12 + length > png.size()) return -1;
    // The data chunks are pieces of a single zlib stream cut at arbitrary places, so they are
    // joined before inflating; a piece alone need not be a valid stream.
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      stream.insert(stream.end(), &png[at + 8], &png[at + 8] + length);
    at += 12 + length;
  }
  // Zeroing the struct leaves the allocator pointers null, which tells zlib to use its own, and it
  // must happen before inflateInit.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return -1;
  // Room for 64 KiB, overwritten on each turn of the loop: the bytes themselves are not needed,
  // just how many there are.
  std::vector<uint8_t> out(1 << 16);
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  long total = 0;
  int result = Z_OK;
  // Any result but Z_OK ends the loop: the stream's end, broken data, or Z_BUF_ERROR once the
  // input has run out and no progress is possible. A stream cut short therefore cannot keep it
  // turning.
  while (result == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    total += static_cast<long>(out.size() - z.avail_out);
  }
  // inflate answers Z_STREAM_END only after the check value has matched. Input left over at that
  // point would be bytes after the stream's end.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? total : -1;
}

TEST(PngWriterTest, StoresStraightColoursAndDropsAlphaOnlyWhenOpaque) {
  browser::Picture picture;
  picture.width = 3;
  picture.height = 2;
  // The second pixel has alpha 128, so its green 64 becomes 64 * 255 / 128 = 127.5, rounded to
  // 128, and its red 128 becomes 255. The third has alpha 0, where no division is possible, and
  // stays all zero. The opaque ones merely change from BGRA to RGBA order.
  picture.bgra = {10, 20, 30, 255, 0,  64, 128, 128, 0,   0,   0,   0,  // premultiplied
                  1,  2,  3,  255, 40, 50, 60,  255, 200, 100, 250, 255};
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodePng(picture, &png));
  Png decoded = DecodePng(png.data(), png.size());
  EXPECT_EQ(decoded.channels, 4);
  ASSERT_EQ(decoded.width, 3);
  ASSERT_EQ(decoded.height, 2);
  EXPECT_EQ(decoded.rgba,
            (std::vector<unsigned char>{30, 20, 10, 255, 255, 128, 0,  128, 0,   0,   0,   0,
                                        3,  2,  1,  255, 60,  50,  40, 255, 250, 100, 200, 255}));

  // Bytes 7 and 11 are the alphas of the second and third pixels, the two that were not opaque.
  picture.bgra[7] = picture.bgra[11] = 255;  // now opaque everywhere
  // png still holds the first file. Three channels below prove that it was replaced and not
  // appended to, since a decoder would stop at the end of the first picture.
  ASSERT_TRUE(EncodePng(picture, &png));
  decoded = DecodePng(png.data(), png.size());
  EXPECT_EQ(decoded.channels, 3);
  // Bytes 4 to 11 are the two changed pixels. With alpha 255 nothing is divided any more, so green
  // 64 stays 64 where it was 128 before.
  EXPECT_EQ(std::vector<unsigned char>(decoded.rgba.begin() + 4, decoded.rgba.begin() + 12),
            (std::vector<unsigned char>{128, 64, 0, 255, 0, 0, 0, 255}));

  EXPECT_FALSE(EncodePng(browser::Picture(), &png));
}

// Pictures of many rows, longer than one compressed chunk, read back to the byte: opaque and
// not, so that both the alpha-dropping and the straightening path see row after row.
TEST(PngWriterTest, ReadsBackWholePictures) {
  for (const bool opaque : {true, false}) {
    SCOPED_TRACE(opaque ? "opaque" : "translucent");
    browser::Picture picture;
    picture.width = 257;
    picture.height = 130;
    std::vector<unsigned char> expected;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        uint8_t bgra[4];
        if (opaque) {
          // The casts keep the low 8 bits, so the gradients wrap: x = 37 gives 259, stored as 3.
          bgra[0] = static_cast<uint8_t>(x * 7);
          bgra[1] = static_cast<uint8_t>(y * 3);
          bgra[2] = static_cast<uint8_t>(x + y);
          bgra[3] = 255;
        } else {
          // Each premultiplied channel 0 or alpha, so each straight one is 0 or 255.
          const uint8_t alpha = static_cast<uint8_t>(x + y);
          // The channels switch on different bits of the position, so a swap of two of them shows.
          // At x = 3, y = 0 alpha is 3, blue and red are 3 and green is 0, which straightens to
          // 255, 0, 255. alpha itself wraps to 0 where x + y is 256, so transparent pixels occur
          // inside the picture too.
          bgra[0] = x % 2 ? alpha : 0;
          bgra[1] = y % 2 ? alpha : 0;
          bgra[2] = x / 2 % 2 ? alpha : 0;
          bgra[3] = alpha;
        }
        picture.bgra.insert(picture.bgra.end(), bgra, bgra + 4);
        // What the encoder should store for a channel. Without opacity it is enough to ask whether
        // the channel is zero, because it can otherwise only equal its alpha.
        const auto straight = [&](uint8_t channel) -> unsigned char {
          return opaque ? channel : channel ? 255 : 0;
        };
        expected.insert(expected.end(),
                        {straight(bgra[2]), straight(bgra[1]), straight(bgra[0]), bgra[3]});
      }
    }
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePng(picture, &png));
    const Png decoded = DecodePng(png.data(), png.size());
    EXPECT_EQ(decoded.channels, opaque ? 3 : 4);
    ASSERT_EQ(decoded.width, picture.width);
    ASSERT_EQ(decoded.height, picture.height);
    EXPECT_EQ(decoded.rgba, expected);
  }
}

// Pictures cut into several bands for compression on several threads: each band's rows are
// filtered against the row above it and its stream joined to the others', so every row must read
// back to the byte, and the file must not depend on the number of threads. Noise makes the
// filter choose each of its neighbours, and odd widths leave bytes after the last whole group.
struct BandedCase {
  int32_t width, height;
  bool opaque;
};

// The fixture adds nothing; it exists so that each BandedCase runs as a test of its own.
class PngBandsTest : public testing::TestWithParam<BandedCase> {};

TEST_P(PngBandsTest, ReadBackToTheByteWithAnyNumberOfThreads) {
  const BandedCase c = GetParam();
  browser::Picture picture;
  picture.width = c.width;
  picture.height = c.height;
  std::vector<unsigned char> expected;
  // A fixed start makes the noise, and so the picture, the same on each run. The generator relies
  // on unsigned arithmetic, which wraps modulo 2^32 by definition.
  uint32_t noise = 12345;
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat after short periods.
      const uint8_t bits = static_cast<uint8_t>(noise >> 24);
      // Smooth regions, where the filter predicts well, crossed by bands of noise.
      const bool noisy = (x / 16 + y / 8) % 3 == 0;
      uint8_t bgra[4];
      // In noise the three channels are the same byte shifted by 0, 2 and 4 bits. Elsewhere they
      // are slopes: x + 3y, 2x + 2y and 3x + y, each cut to 8 bits.
      for (int i = 0; i < 3; ++i)
        bgra[i] = static_cast<uint8_t>(noisy ? bits >> i * 2 : x * (i + 1) + y * (3 - i));
      bgra[3] = 255;
      if (!c.opaque) {
        // Each premultiplied channel 0 or alpha, so each straight one is 0 or 255.
        bgra[3] = static_cast<uint8_t>(noisy ? bits : x + y);
        // The low bit of the value just drawn decides between alpha and 0, so the channel is read
        // before it is overwritten, and alpha has to be final by now.
        for (int i = 0; i < 3; ++i) bgra[i] = bgra[i] & 1 ? bgra[3] : 0;
      }
      picture.bgra.insert(picture.bgra.end(), bgra, bgra + 4);
      const auto straight = [&](uint8_t channel) -> unsigned char {
        return c.opaque ? channel : channel ? 255 : 0;
      };
      expected.insert(expected.end(),
                      {straight(bgra[2]), straight(bgra[1]), straight(bgra[0]), bgra[3]});
    }
  }
  // Holds the file made with one thread, against which the others are compared.
  std::vector<uint8_t> first;
  for (const int threads : {1, 3, 0}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePng(picture, &png, threads));
    const Png decoded = DecodePng(png.data(), png.size());
    EXPECT_EQ(decoded.channels, c.opaque ? 3 : 4);
    ASSERT_EQ(decoded.width, picture.width);
    ASSERT_EQ(decoded.height, picture.height);
    EXPECT_TRUE(decoded.rgba == expected);
    // PNG puts one filter byte ahead of each row. For 301 x 1000 opaque pixels that is 1000 * (301
    // * 3 + 1) = 904000 bytes, and a band lost or doubled in the joining would change the sum.
    EXPECT_EQ(InflatedLength(png), long{c.height} * (long{c.width} * (c.opaque ? 3 : 4) + 1));
    if (first.empty()) first = png;
    EXPECT_TRUE(png == first);
  }
}

// The row lengths differ on purpose: 301 pixels make 903 or 1204 bytes, 100003 make 300009 in a
// single row, and 5 make just 20, so large, uneven and tiny rows all pass through the encoder.
INSTANTIATE_TEST_SUITE_P(Pictures, PngBandsTest,
                         testing::Values(BandedCase{301, 1000, true},   // several bands
                                         BandedCase{301, 1000, false},  // and with alpha
                                         BandedCase{100003, 3, true},   // a row is a band
                                         BandedCase{5, 2, false}));     // less than one group

// libpng refuses a picture wider than its limit of a million pixels; the refusal must come back
// as a failure with nothing written, not as a crash or a partial file.
TEST(PngWriterTest, AnswersFalseWhenTheLibraryRefuses) {
  browser::Picture picture;
  // One pixel past the limit, and a single row to keep the buffer at about 4 MB.
  picture.width = 1000001;
  picture.height = 1;
  picture.bgra.assign(static_cast<size_t>(picture.width) * 4, 255);
  // Filled beforehand, so that the test sees the vector emptied on failure rather than left with
  // old bytes.
  std::vector<uint8_t> png = {1, 2, 3};
  EXPECT_FALSE(EncodePng(picture, &png));
  EXPECT_TRUE(png.empty());
}

// --- The executable.

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built program in a scratch folder. GoogleTest makes a new fixture for each test, so
// tests share no files, but the runs inside one test do.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the six X's, so it needs a writable string and not a
    // literal.
    std::string pattern = ::testing::TempDir() + "vormalin_runner_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    // The slash at the end lets Path join by plain concatenation.
    dir_ = pattern + "/";
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  std::string Path(const std::string& name) const { return dir_ + name; }

  void WriteFile(const std::string& name, const std::string& text) const {
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before any program starts. An existing file is replaced, and binary mode leaves "\r\n"
    // as written.
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream text;
    // A file that could not be opened yields an empty string, which Decode then reports as no PNG.
    text << in.rdbuf();
    return text.str();
  }

  bool Exists(const std::string& name) const { return access(Path(name).c_str(), F_OK) == 0; }

  // Runs vormalin with args (shell words) in the scratch folder; stdin from the file named input.
  Outcome Vormalin(const std::string& args, const std::string& input = "") const {
    // The folder is changed first, so relative names in args and input lie in the scratch folder,
    // and && keeps the program from running elsewhere if that fails. args stays unquoted for the
    // shell to split. With no input given, /dev/null makes a read from stdin meet its end at once
    // instead of waiting on a terminal.
    const std::string command = "cd '" + dir_ + "' && '" VORMALIN_RUNNER "' " + args + " <" +
                                (input.empty() ? std::string("/dev/null") : input) +
                                " >run.out 2>run.err";
    const int status = std::system(command.c_str());
    Outcome run;
    // A shell reports a program killed by signal n as 128 + n; the second branch gives a killed
    // shell the same form. A crash by signal 11 thus shows as 139, which no test takes for the
    // program's own 0, 1 or 2.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile("run.out");
    run.err = ReadFile("run.err");
    return run;
  }

  Png Decode(const std::string& name) const {
    const std::string bytes = ReadFile(name);
    return DecodePng(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  std::string dir_;
};

std::string Paint(int variation, int registers, const std::string& transform,
                  const std::string& source, const std::string& control, const std::string& dest) {
  // The four lists are pasted between brackets as they come, so "" makes an empty array and "8"
  // makes [8]. No newline is added; callers that write several messages add their own.
  return "{\"command\": \"paint\", \"variation\": " + std::to_string(variation) +
         ", \"NUM_REGISTERS\": " + std::to_string(registers) + ", \"threadcount\": 4" +
         ", \"transform\": [" + transform + "], \"source\": [" + source + "], \"control\": [" +
         control + "], \"dest\": [" + dest + "]}";
}

// A JSON text as the inside of a script's string.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Quotes and backslashes are enough for what Paint builds, as it holds no control characters:
    // {"a"} becomes {\"a\"}.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool IsErrorReply(const std::string& line) {
  // With exceptions turned off, text that is no JSON gives a discarded value, which is no object.
  // A plain reply such as "invalid command" therefore answers false instead of throwing.
  const nlohmann::json reply = nlohmann::json::parse(line, nullptr, false);
  if (!reply.is_object()) return false;
  const auto message = reply.find("message");
  const auto why = reply.find("error");
  // The order counts: each iterator is compared with end() before it is dereferenced, and the type
  // is known to be a string before get_ref, which throws on any other.
  return message != reply.end() && *message == "error" && why != reply.end() && why->is_string() &&
         !why->get_ref<const std::string&>().empty();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline, and a final one starts no further line, so "a\nb\n" gives two
  // entries. Empty lines in between are kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A formula and one pixel of its picture. The four strings go into Paint as list contents;
// expected is the decoded colour at x, y.
struct WorkedPixel {
  const char* name;
  int registers;
  const char* transform;
  const char* source;
  const char* control;
  const char* dest;
  int x, y;
  Rgba expected;
};

// Worked values of a 100 x 50 picture, which hold to the bit on both processors.
const WorkedPixel kWorkedPixels[] = {
    {"empty formula: register 0's seed", 6, "", "", "", "", 25, 10, {63, 50, 0, 255}},
    {"complement", 1, "8", "0", "0", "0", 25, 10, {190, 203, 254, 255}},
    {"complement at the origin: 254, never 255", 1, "8", "0", "0", "0", 0, 0, {254, 254, 254, 255}},
    {"rotate from register 1", 2, "3", "1", "0", "0", 25, 10, {50, 127, 63, 255}},
    {"sine", 1, "6", "0", "0", "0", 25, 10, {247, 218, 127, 255}},
    {"shift wraps", 1, "1", "0", "0", "0", 75, 40, {127, 152, 0, 255}},
};

TEST_F(RunnerTest, DrawsWorkedPixelsIntoThePicture) {
  for (const WorkedPixel& worked : kWorkedPixels) {
    SCOPED_TRACE(worked.name);
    WriteFile("paint.txt", Paint(9, worked.registers, worked.transform, worked.source,
                                 worked.control, worked.dest) +
                               "\n");
    const Outcome run = Vormalin("--size 100x50 --out picture.png paint.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{ \"message\": \"painted\", \"variation\": 9}\n");
    EXPECT_EQ(run.err, "");
    const Png png = Decode("picture.png");
    ASSERT_EQ(png.width, 100);
    ASSERT_EQ(png.height, 50);
    EXPECT_EQ(png.At(worked.x, worked.y), worked.expected);
    // The picture is written under this temporary name first, so a success must have moved it
    // away.
    EXPECT_FALSE(Exists("picture.png.tmp"));
  }
}

TEST_F(RunnerTest, PostsEveryNonBlankLineAndPrintsEachReplyInOrder) {
  // Four messages among lines that must be passed over: the first ends in "\r\n", blank ones
  // follow, and the last has no newline yet must still be posted. Its variation is the smallest
  // int32.
  WriteFile("messages.txt", Paint(1, 1, "8", "0", "0", "0") + "\r\n" +
                                "\n  \t\n"
                                "{\"command\": \"stop\"}\n" +
                                "no JSON\n" + Paint(-2147483648, 6, "", "", "", ""));
  // Options may come in either order, and "-" reads the messages from stdin. The same file is on
  // stdin each time, so four replies in the first two runs also show that a named file is not
  // joined by what stdin holds.
  for (const char* args : {"--size 100x50 --out p.png messages.txt", "--out p.png --size 100x50",
                           "--size 100x50 --out p.png -"}) {
    SCOPED_TRACE(args);
    const Outcome run = Vormalin(args, "messages.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "{ \"message\": \"painted\", \"variation\": 1}");
    EXPECT_EQ(lines[1], "invalid command");
    EXPECT_TRUE(IsErrorReply(lines[2])) << lines[2];
    EXPECT_EQ(lines[3], "{ \"message\": \"painted\", \"variation\": -2147483648}");
    // The last paint shows, not the first.
    EXPECT_EQ(Decode("p.png").At(25, 10), (Rgba{63, 50, 0, 255}));
  }
}

TEST_F(RunnerTest, PlaysAPageWithTwoElements) {
  const std::string paint = Escaped(Paint(3, 1, "8", "0", "0", "0"));
  // "a" is clicked before and after its paint, so its two replies show variation -1 and then 3.
  // "b" gets a bad command and two posts that are no strings, is never painted, and is clicked
  // again after "a" is gone, to show that one element's end leaves the other working.
  const std::vector<std::string> lines = {
      R"({"embed": "a", "width": 100, "height": 50})",
      R"({"embed": "b", "width": 40, "height": 20})",
      R"({"mouse": "a", "type": "up", "button": "left"})",
      R"({"post": "a", "text": ")" + paint + R"("})",
      R"({"post": "b", "text": "{\"command\": 5}"})",
      R"({"post": "b", "value": {"command": "paint"}})",
      R"({"post": "b", "value": 7})",
      R"({"mouse": "a", "type": "down", "button": "middle"})",
      R"({"mouse": "a", "type": "move"})",
      R"({"key": "a", "type": "down"})",
      R"({"mouse": "a", "type": "up", "button": "right", "modifiers": ["shift"]})",
      R"({"mouse": "b", "type": "up", "button": "middle"})",
      R"({"snapshot": "a", "out": "a.png"})",
      R"({"view": "a", "x": 5, "y": 5, "width": 100, "height": 50})",
      R"({"destroy": "a"})",
      R"({"mouse": "a", "type": "up", "button": "left"})",
      R"({"post": "a", "text": ")" + paint + R"("})",
      R"({"destroy": "a"})",
      R"({"mouse": "b", "type": "up", "button": "left"})",
  };
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  WriteFile("page.txt", script);
  const Outcome run = Vormalin("--page page.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Nineteen lines give six replies, each with its element's name and a tab in front. The two
  // "value" posts give none, and neither does anything sent to "a" after its destroy, which is no
  // error either.
  EXPECT_EQ(run.out,
            "a\t{\"message\": \"click\",\"variation\": -1}\n"
            "a\t{ \"message\": \"painted\", \"variation\": 3}\n"
            "b\tinvalid command\n"
            "a\t{\"message\": \"click\",\"variation\": 3}\n"
            "b\t{\"message\": \"click\",\"variation\": -1}\n"
            "b\t{\"message\": \"click\",\"variation\": -1}\n");
  const Png png = Decode("a.png");
  ASSERT_EQ(png.width, 100);
  EXPECT_EQ(png.At(25, 10), (Rgba{190, 203, 254, 255}));
}

// A fast page posts paints faster than the screen refreshes; the element must end on the last
// one, and a click must name what is on show.
TEST_F(RunnerTest, PaintsPostedBackToBackEndOnTheLast) {
  // The three formulas differ at pixel (25, 10): 190, 203, 254, then 63, 50, 0, then 50, 127, 63.
  // One pixel of the snapshot is enough to tell which paint is on show.
  const std::vector<std::string> paints = {
      Escaped(Paint(1, 1, "8", "0", "0", "0")),  // complement
      Escaped(Paint(2, 6, "", "", "", "")),      // register 0's seed
      Escaped(Paint(3, 2, "3", "1", "0", "0")),  // rotate from register 1
  };
  // "texts" posts all three strings in one action, with no other action between them. The snapshot
  // and the click follow at once, so both must wait for or reflect the last paint.
  WriteFile("page.txt", R"({"embed": "a", "width": 100, "height": 50})"
                        "\n"
                        R"({"post": "a", "texts": [")" +
                            paints[0] + R"(", ")" + paints[1] + R"(", ")" + paints[2] +
                            R"("]})"
                            "\n"
                            R"({"snapshot": "a", "out": "a.png"})"
                            "\n"
                            R"({"mouse": "a", "type": "up", "button": "left"})"
                            "\n");
  const Outcome run = Vormalin("--page page.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "a\t{ \"message\": \"painted\", \"variation\": 1}\n"
            "a\t{ \"message\": \"painted\", \"variation\": 2}\n"
            "a\t{ \"message\": \"painted\", \"variation\": 3}\n"
            "a\t{\"message\": \"click\",\"variation\": 3}\n");
  EXPECT_EQ(Decode("a.png").At(25, 10), (Rgba{50, 127, 63, 255}));
}

// A run that must fail. In kFailures status 2 stands for a bad command line or script, and 1 for a
// file or picture that could not be read or made.
struct Failure {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // name and text, written first
  const char* args;
  int status;
};

const char kOneElement[] = "{\"embed\": \"a\", \"width\": 4, \"height\": 4}\n";

const std::vector<Failure> kFailures = {
    {"no arguments", {}, "", 2},
    {"no size", {{"m", "x"}}, "m", 2},
    {"a size of 0", {}, "--size 0x50", 2},
    {"a size too large", {}, "--size 4097x50", 2},
    {"a size without its height", {}, "--size 100", 2},
    {"a size with a sign", {}, "--size +100x50", 2},
    {"a size given twice", {}, "--size 1x1 --size 2x2", 2},
    {"an option without its value", {}, "--size 1x1 --out", 2},
    {"an unknown option", {}, "--size 1x1 --verbose", 2},
    {"two message files", {{"m", "x"}, {"n", "y"}}, "--size 1x1 m n", 2},
    {"a page with a size", {{"s", kOneElement}}, "--page s --size 1x1", 2},
    {"a bad script line", {{"s", std::string(kOneElement) + "{\"embed\": 1}"}}, "--page s", 2},
    {"a missing message file", {}, "--size 1x1 missing.txt", 1},
    {"a message file that is a folder", {}, "--size 1x1 .", 1},
    {"a missing script", {}, "--page missing.txt", 1},
    {"a picture into a missing folder",
     {{"m", Paint(0, 1, "", "", "", "")}},
     "--size 1x1 --out missing/p.png m",
     1},
    {"a picture before any paint", {}, "--size 1x1 --out p.png", 1},
    {"a snapshot into a missing folder",
     {{"s", std::string(kOneElement) + "{\"post\": \"a\", \"text\": \"" +
                Escaped(Paint(0, 1, "", "", "", "")) + "\"}\n" +
                "{\"snapshot\": \"a\", \"out\": \"missing/a.png\"}"}},
     "--page s",
     1},
    {"a snapshot before any paint",
     {{"s", std::string(kOneElement) + "{\"snapshot\": \"a\", \"out\": \"p.png\"}"}},
     "--page s",
     1},
};

TEST_F(RunnerTest, FailsWithStatusAndOneLineReason) {
  for (const Failure& failure : kFailures) {
    SCOPED_TRACE(failure.what);
    // Files of earlier rows stay in the folder, so a row that counts on a missing name, such as
    // missing.txt, must use one that no other row writes.
    for (const auto& file : failure.files) WriteFile(file.first, file.second);
    const Outcome run = Vormalin(failure.args);
    EXPECT_EQ(run.status, failure.status) << run.err;
    EXPECT_EQ(run.err.rfind("vormalin: ", 0), 0u) << run.err;
    // The first newline being the last character means exactly one line. For empty output both
    // sides would be npos and agree; the prefix check above is what catches that.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(Exists("p.png"));
    EXPECT_FALSE(Exists("p.png.tmp"));
  }
}

TEST_F(RunnerTest, ABadScriptLinePlaysNothing) {
  WriteFile("s",
            "{\"embed\": \"a\", \"width\": 4, \"height\": 4}\n"
            "{\"mouse\": \"a\", \"type\": \"up\"}\n"
            "{\"mouse\": \"a\", \"type\": \"up\", \"button\": \"up\"}\n");
  const Outcome run = Vormalin("--page s");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("vormalin: s: line 3: ", 0), 0u) << run.err;
}

// The examples are shown in the README; each must draw, not be refused.
TEST_F(RunnerTest, ExamplesDraw) {
  const std::string examples = VORMALIN_SOURCE_DIR "/examples/";
  for (const char* name : {"peacock", "ripples", "neon", "lanterns", "arches"}) {
    SCOPED_TRACE(name);
    // The program runs from the scratch folder, so the path to the examples has to be absolute;
    // the quotes allow spaces in it.
    const Outcome run = Vormalin("--size 64x40 --out p.png '" + examples + name + ".txt'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{ \"message\": \"painted\", ", 0), 0u) << run.out;
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
  }
  const Outcome run = Vormalin("--page '" + examples + "page.txt'");
  EXPECT_EQ(run.status, 0) << run.err;
  // In page mode a reply follows its element's name and a tab. The names here are one letter long,
  // so dropping two characters leaves the reply; substr would throw on a line shorter than that.
  for (const std::string& line : Lines(run.out)) EXPECT_FALSE(IsErrorReply(line.substr(2))) << line;
  for (const char* picture : {"page-a-small.png", "page-a.png", "page-b.png"})
    EXPECT_GT(Decode(picture).width, 0) << picture;
}

TEST_F(RunnerTest, HelpDescribesBothModes) {
  const Outcome run = Vormalin("--help");
  EXPECT_EQ(run.status, 0);
  // Just the two usage lines are fixed here, on stdout and with status 0; the rest of the help
  // text can change freely.
  EXPECT_NE(run.out.find("vormalin --size WxH [--out PICTURE.png] [MESSAGES]"), std::string::npos);
  EXPECT_NE(run.out.find("vormalin --page SCRIPT"), std::string::npos);
}

}  // namespace
}  // namespace runner
