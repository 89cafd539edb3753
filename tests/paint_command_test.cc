// The "paint" command as the page speaks it: what is read, what is drawn, what is answered, and
// what a refused command leaves alone.
#include "src/paint_command.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ppapi/c/ppb_graphics_2d.h"
#include "ppapi/c/ppb_messaging.h"
#include "ppapi/c/ppp.h"
#include "src/render_pass.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/page_fixture.h"

namespace vormalin {
namespace {

using Probe = InstanceProbe;
using Texts = std::vector<std::string>;
namespace pt = boost::property_tree;

// A good command: an empty formula, so every pixel shows its seed (x / W, y / H, 0).
std::string Paint(int32_t variation, int32_t threads = 2) {
  // The arguments after the variation are the register count, the thread count and the four step
  // arrays, in that order. Six registers with empty arrays is a command that passes the checks, so
  // a test that changes only the variation or the thread count stays valid.
  return PaintCommand(variation, 6, threads, {}, {}, {}, {});
}

// Everything of an instance that a refused command must leave as it was.
struct Snapshot {
  // A field added here must also be filled in Of, where the order of the initializer list matters,
  // and compared in operator==; otherwise a change to it by a refused command goes unseen.
  int32_t variation, registers;
  std::vector<int32_t> transform, source, control, dest;
  size_t slots;
  std::vector<uint8_t> pixels;

  static Snapshot Of(VormalinInstance& i) {
    Snapshot s{Probe::variation(i),
               Probe::num_registers(i),
               Probe::transform(i),
               Probe::source(i),
               Probe::control(i),
               Probe::dest(i),
               Probe::worker_threads(i).size(),
               {}};
    // An instance that has no image yet gives an empty pixel list, so two snapshots taken before
    // the first size still compare equal.
    const pp::ImageData* image = Probe::image(i).get();
    if (image && image->data()) {
      const auto* bytes = static_cast<const uint8_t*>(image->data());
      // The copy takes stride times height bytes, so bytes past the visible width of a row are
      // compared as well. Copying them matters because the image's own memory is written over by
      // the next paint.
      s.pixels.assign(bytes, bytes + image->stride() * image->size().height());
    }
    return s;
  }
  bool operator==(const Snapshot& o) const {
    return variation == o.variation && registers == o.registers && transform == o.transform &&
           source == o.source && control == o.control && dest == o.dest && slots == o.slots &&
           pixels == o.pixels;
  }
};

// The "error" member of an error reply, which must be a JSON object the page can parse.
std::string ErrorOf(const std::string& reply) {
  pt::ptree tree;
  std::istringstream stream(reply);
  // A reply that is no JSON makes read_json throw, which fails the calling test. The plain text
  // "invalid command" is such a reply, so this helper also tells the two kinds of refusal apart.
  pt::read_json(stream, tree);
  EXPECT_EQ(tree.get<std::string>("message"), "error") << reply;
  return tree.get<std::string>("error");
}

class PaintCommandTest : public PageTest {};

TEST_F(PaintCommandTest, PaintDrawsTheFormulaAndAnswersPainted) {
  const PP_Instance element = Embed(100, 50);
  EXPECT_EQ(Post(element, Paint(7)), (Texts{"{ \"message\": \"painted\", \"variation\": 7}"}));
  const browser::Picture shown = page().Screen(element);
  ASSERT_EQ(shown.width, 100);
  // 25 / 100 is 0.25 and 10 / 50 is 0.2. Under the alpha byte the word holds 0x3F = 63 for x, 0x32
  // = 50 for y and 0 for the third value. The 50 matters: 0.2 * 255 would be 51, so a change of
  // the colour scale or its rounding shows here.
  EXPECT_EQ(shown.Pixel(25, 10), 0xFF3F3200u) << "the seed (0.25, 0.2, 0)";
  EXPECT_EQ(Probe::variation(Instance(element)), 7);
}

// The text around the number takes 38 bytes, so each length is 38 plus the digits and the sign: 0
// gives 39, -1 gives 40, and the lowest value with its 11 characters gives 49. A reply cut short
// or carrying an extra byte at the end fails here.
TEST_F(PaintCommandTest, ReplyLengthFollowsTheNumber) {
  const PP_Instance element = Embed(4, 4);
  const struct {
    int32_t variation;
    size_t length;
  } cases[] = {{-1, 40}, {0, 39}, {5, 39}, {2147483647, 48}, {-2147483647 - 1, 49}};
  for (const auto& c : cases) {
    const Texts replies = Post(element, Paint(c.variation));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].size(), c.length) << replies[0];
  }
  EXPECT_EQ(Post(element, Paint(-1)), (Texts{"{ \"message\": \"painted\", \"variation\": -1}"}));
}

TEST_F(PaintCommandTest, MessagesThatAreNoStringsAreIgnored) {
  const PP_Instance element = Embed(8, 8);
  // A first paint gives the instance a variation and pixels to lose; against a blank instance the
  // comparison below would prove little.
  Post(element, Paint(3));
  const Snapshot before = Snapshot::Of(Instance(element));
  page().PostValue(element, PP_MakeInt32(5));
  page().PostValue(element, PP_MakeDouble(1.5));
  page().PostValue(element, PP_MakeBool(PP_TRUE));
  page().PostValue(element, PP_MakeNull());
  page().PostValue(element, PP_MakeUndefined());
  page().PostArray(element, "[1]");
  // The dictionary carries the right command, yet it is ignored like the rest: only a string
  // message is read as JSON text.
  page().PostDictionary(element, "{\"command\": \"paint\"}");
  // The queue has to run dry first, or a reply still on its way would be missed and the check for
  // no messages would pass too early.
  page().RunUntilIdle();
  EXPECT_TRUE(page().TakeMessages(element).empty());
  EXPECT_TRUE(Snapshot::Of(Instance(element)) == before);
}

TEST_F(PaintCommandTest, OtherCommandsAreInvalidAndReadNothingElse) {
  const PP_Instance element = Embed(8, 8);
  Post(element, Paint(3));
  const Snapshot before = Snapshot::Of(Instance(element));
  // The command is matched exactly, with no trimming and no change of case, unlike the numbers,
  // which may have spaces around them. The bad variation and the thread count of -1 would each
  // earn an error reply if they were read, so the plain "invalid command" shows that the command
  // is judged before them.
  for (const char* command : {"\"Paint\"", "\" paint\"", "\"paint \"", "5", "true", "null",
                              "[\"paint\"]", "{}", "\"clear\""}) {
    EXPECT_EQ(Post(element, std::string("{\"command\": ") + command +
                                ", \"variation\": \"bad\", \"threadcount\": -1}"),
              (Texts{"invalid command"}))
        << command;
  }
  EXPECT_TRUE(Snapshot::Of(Instance(element)) == before);
}

// A command with an empty formula whose "variation" member is the JSON text variation.
std::string WithVariation(const char* variation) {
  return std::string("{\"command\": \"paint\", \"variation\": ") + variation +
         ", \"NUM_REGISTERS\": 6, \"threadcount\": 1, \"transform\": [], \"source\": [],"
         " \"control\": [], \"dest\": []}";
}

TEST_F(PaintCommandTest, ScalarRule) {
  const PP_Instance element = Embed(4, 4);
  // The property tree keeps a JSON number and a JSON string alike as text, which is why 12 and
  // "12" read the same. White space around the number and one leading plus sign are accepted.
  const struct {
    const char* text;
    int32_t value;
  } good[] = {{"12", 12},
              {"\"12\"", 12},
              {"\" 12 \"", 12},
              {"\"+12\"", 12},
              {"-0", 0},
              {"2147483647", 2147483647},
              {"-2147483648", -2147483647 - 1},
              {"\"\\t7\\n\"", 7}};
  for (const auto& c : good) {
    const Texts replies = Post(element, WithVariation(c.text));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0],
              "{ \"message\": \"painted\", \"variation\": " + std::to_string(c.value) + "}")
        << c.text;
  }
  // The whole text must be one integer in range. A fraction or an exponent is refused even where
  // the value is whole, as in 42.0 and 1e3, and 2147483648 is one past the top of the range.
  for (const char* bad :
       {"42.0", "4.2e1", "1e3", "true", "false", "null", "\"\"", "\" \"", "2147483648",
        "-2147483649", "\"1 2\"", "\"0x10\"", "\"12a\"", "[]", "{}", "[1]", "\"++1\""}) {
    const Texts replies = Post(element, WithVariation(bad));
    ASSERT_EQ(replies.size(), 1u) << bad;
    EXPECT_EQ(ErrorOf(replies[0]), "the member \"variation\" is not a whole 32-bit number") << bad;
  }
  // The last good text was a tab, 7 and a newline. None of the refused texts after it may have
  // replaced that 7.
  EXPECT_EQ(Probe::variation(Instance(element)), 7) << "the last good one";
}

TEST(ElementRuleTest, ReadIntArrayConvertsEachChild) {
  // Array elements follow a looser rule than the scalar members: the leading integer counts and
  // the rest is dropped. So 3.9 gives 3, -4.2 gives -4, 1e3 gives 1, and text without leading
  // digits gives 0, as do nested arrays and objects. Values out of range stop at the nearest limit
  // instead of wrapping: 4294967297 is 2^32 + 1 and would wrap to 1, but gives 2147483647.
  const struct {
    const char* member;
    std::vector<int32_t> values;
  } cases[] = {
      {"[1, \"2\", 3.9, -4.2, \"x\", true, null, [5], {\"a\": 6}]", {1, 2, 3, -4, 0, 0, 0, 0, 0}},
      {"[]", {}},
      {"5", {}},
      {"\"1,2,3\"", {}},
      {"{\"b\": 1, \"a\": 2}", {1, 2}},
      {"[1e3, \" -7abc\", \"+8\", \"\\t9\"]", {1, -7, 8, 9}},
      {"[2147483648, 99999999999999999999999, -2147483649, -99999999999999999999999]",
       {2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1}},
      {"[4294967297, \"-4294967295\"]", {2147483647, -2147483647 - 1}},
  };
  for (const auto& c : cases) {
    pt::ptree tree;
    std::istringstream stream(std::string("{\"transform\": ") + c.member + "}");
    pt::read_json(stream, tree);
    // The 42 is there to be removed: the function replaces the contents rather than appending. A
    // member without children, such as 5 or a string, therefore leaves an empty array. The paint
    // command itself refuses such members before they could count as an empty formula.
    std::vector<int32_t> array = {42};
    ReadIntArray(tree, &array, "transform");
    EXPECT_EQ(array, c.values) << c.member;
  }
  pt::ptree empty;
  std::vector<int32_t> array = {42};
  // A missing member throws, but the array has been cleared by then. A caller that must keep its
  // old values has to read into a separate array.
  EXPECT_THROW(ReadIntArray(empty, &array, "dest"), pt::ptree_bad_path);
  EXPECT_TRUE(array.empty());
}

TEST_F(PaintCommandTest, MembersMayComeInAnyOrderBesideOthers) {
  const PP_Instance element = Embed(4, 4);
  EXPECT_EQ(Post(element,
                 "{\"dest\": [0], \"extra\": {\"x\": [1]}, \"control\": [0], \"source\": [0],"
                 " \"transform\": [8], \"threadcount\": 1, \"NUM_REGISTERS\": 1,"
                 " \"variation\": 9, \"command\": \"paint\"}"),
            (Texts{"{ \"message\": \"painted\", \"variation\": 9}"}));
  // The step reads and writes register 0, so it is live and stays in the stored formula.
  EXPECT_EQ(Probe::transform(Instance(element)), (std::vector<int32_t>{8}));
}

TEST_F(PaintCommandTest, ThreadCountZeroStillAnswersAndKeepsThePicture) {
  const PP_Instance element = Embed(10, 10);
  // This paint puts a known picture on the screen, to be compared after the command that has no
  // threads.
  Post(element, Paint(1));
  const browser::Picture first = page().Screen(element);
  // Complement would change every pixel, had anything been rendered.
  EXPECT_EQ(Post(element, PaintCommand(2, 1, 0, {8}, {0}, {0}, {0})),
            (Texts{"{ \"message\": \"painted\", \"variation\": 2}"}));
  EXPECT_EQ(page().Screen(element).bgra, first.bgra);
  // With a thread count of 0 no slots are kept and no band is rendered, yet the command is
  // accepted and its variation is the one in the reply.
  EXPECT_TRUE(Probe::worker_threads(Instance(element)).empty());
}

TEST_F(PaintCommandTest, PaintBeforeAnySizeStillAnswers) {
  Start();
  // The page embeds the element without giving it a size, unlike the fixture's Embed with a width
  // and a height. There is nothing to draw into, so the reply must not depend on a flush: none is
  // started.
  const PP_Instance element = page().Embed();
  page().PostString(element, Paint(4));
  page().RunUntilIdle();
  EXPECT_EQ(page().TakeMessages(element), (Texts{"{ \"message\": \"painted\", \"variation\": 4}"}));
  EXPECT_EQ(page().flushes_started(), 0);
  page().Destroy(element);
}

// Each of these is refused with an error reply and changes nothing.
struct Refusal {
  // This becomes the last part of the test's name, so it must be unique in the list and consist of
  // letters, digits and underscores.
  const char* name;
  std::string text;
  const char* error;  // the start of the reply's "error" member
};

// The variation 77 differs from the 5 that the refusal test paints first, so a command taken by
// mistake shows up in the snapshot and in the click message. The members go in as they are and
// must bring their own commas between them.
std::string Command(const std::string& members) {
  return "{\"command\": \"paint\", \"variation\": 77, " + members + "}";
}

// One step that reads and writes register 0 only, which is valid with as few as one register. A
// refusal that uses it must therefore come from the other members.
const std::string kFormula = "\"transform\": [8], \"source\": [0], \"control\": [0], \"dest\": [0]";

// A command of one step whose member name holds value instead of its array.
std::string WithMember(const std::string& name, const std::string& value) {
  // The loop writes the four arrays in a fixed order and swaps in value where the names match. The
  // others get [8] for "transform" and [0] for the rest, so the chosen member is the only fault.
  std::string members = "\"NUM_REGISTERS\": 1, \"threadcount\": 1";
  for (const char* member : {"transform", "source", "control", "dest"}) {
    members += std::string(", \"") + member + "\": ";
    members += member == name ? value : std::string(member[0] == 't' ? "[8]" : "[0]");
  }
  return Command(members);
}

// text with spaces after it, to length bytes.
std::string PaddedTo(std::string text, size_t length) {
  // The text must not already be longer than length, since resize would then cut it. Spaces after
  // the closing brace are legal JSON, so padding changes the length and nothing else.
  text.resize(length, ' ');
  return text;
}

// An array of count zeros.
std::string Zeros(size_t count) {
  // Each element takes two bytes, so even kMaxJsonValues zeros make about one million bytes. That
  // stays below the limit on length, and the limit on values is what refuses the text.
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
  return text + "]";
}

// Some entries also fix the order of the checks. TooLongAndNoJson reports its length, not its
// syntax, so length comes first. DeepOtherCommand reports its nesting although its command is
// "clear", so depth is checked before the command. NoVariation lacks several members and names the
// first one read. NineLevels is one object around eight arrays, 1 + 8 = 9, one past the limit. An
// expected text ending in "is not" or "outside" is only the start of the message.
std::vector<Refusal> Refusals() {
  return {
      {"Empty", "", "the text is no valid JSON"},
      {"Truncated", "{\"command\": \"paint\"", "the text is no valid JSON"},
      {"NotJson", "paint", "the text is no valid JSON"},
      {"TrailingGarbage", "{\"command\": \"paint\"} x", "the text is no valid JSON"},
      {"NoCommand", "{\"variation\": 1}", "the member \"command\" is missing"},
      {"TopLevelArray", "[1, 2]", "the member \"command\" is missing"},
      {"NoVariation", "{\"command\": \"paint\", \"NUM_REGISTERS\": 6}",
       "the member \"variation\" is missing"},
      {"NoRegisters", Command("\"threadcount\": 1, " + kFormula),
       "the member \"NUM_REGISTERS\" is missing"},
      {"NoThreads", Command("\"NUM_REGISTERS\": 1, " + kFormula),
       "the member \"threadcount\" is missing"},
      {"NoSource",
       Command("\"NUM_REGISTERS\": 1, \"threadcount\": 1, \"transform\": [8], \"control\": [0],"
               " \"dest\": [0]"),
       "the member \"source\" is missing"},
      {"BadThreads", Command("\"NUM_REGISTERS\": 1, \"threadcount\": 1.5, " + kFormula),
       "the member \"threadcount\" is not"},
      {"NegativeThreads", Command("\"NUM_REGISTERS\": 1, \"threadcount\": -1, " + kFormula),
       "\"threadcount\" must lie from 0 to 256"},
      {"TooManyThreads", Command("\"NUM_REGISTERS\": 1, \"threadcount\": 257, " + kFormula),
       "\"threadcount\" must lie from 0 to 256"},
      {"NoRegister", Command("\"NUM_REGISTERS\": 0, \"threadcount\": 1, " + kFormula),
       "\"NUM_REGISTERS\" must lie from 1 to 256"},
      {"TooManyRegisters", Command("\"NUM_REGISTERS\": 257, \"threadcount\": 1, " + kFormula),
       "\"NUM_REGISTERS\" must lie from 1 to 256"},
      {"UnequalLengths",
       Command("\"NUM_REGISTERS\": 2, \"threadcount\": 1, \"transform\": [8, 8],"
               " \"source\": [0], \"control\": [0, 0], \"dest\": [1, 0]"),
       "\"transform\", \"source\", \"control\" and \"dest\" differ in length"},
      {"DestOutside",
       Command("\"NUM_REGISTERS\": 1, \"threadcount\": 1, \"transform\": [8],"
               " \"source\": [0], \"control\": [0], \"dest\": [1]"),
       "a step writes a register outside"},
      {"NegativeDest",
       Command("\"NUM_REGISTERS\": 2, \"threadcount\": 1, \"transform\": [8, 8],"
               " \"source\": [0, 0], \"control\": [0, 0], \"dest\": [-1, 0]"),
       "a step writes a register outside"},
      {"SourceOutside",
       Command("\"NUM_REGISTERS\": 2, \"threadcount\": 1, \"transform\": [8],"
               " \"source\": [2], \"control\": [0], \"dest\": [0]"),
       "a step reads a register outside"},
      {"ControlOutside",
       Command("\"NUM_REGISTERS\": 2, \"threadcount\": 1, \"transform\": [5],"
               " \"source\": [0], \"control\": [-3], \"dest\": [0]"),
       "a step reads a register outside"},
      {"DeepNesting", std::string(100000, '[') + std::string(100000, ']'),
       "the text nests deeper than 8 levels"},
      {"DeepOtherCommand", "{\"command\": \"clear\", \"x\": [[[[[[[[[]]]]]]]]]}",
       "the text nests deeper than 8 levels"},
      {"TransformNumber", WithMember("transform", "8"), "the member \"transform\" is not an array"},
      {"SourceString", WithMember("source", "\"junk\""), "the member \"source\" is not an array"},
      {"ControlNull", WithMember("control", "null"), "the member \"control\" is not an array"},
      {"DestTrue", WithMember("dest", "true"), "the member \"dest\" is not an array"},
      {"TransformObject", WithMember("transform", "{\"a\": 8, \"b\": 6}"),
       "the member \"transform\" is not an array"},
      {"SourceEmptyObject", WithMember("source", "{}"), "the member \"source\" is not an array"},
      {"DestEmptyString", WithMember("dest", "\"\""), "the member \"dest\" is not an array"},
      {"ControlStringOfAnArray", WithMember("control", "\"[0]\""),
       "the member \"control\" is not an array"},
      {"TooLong", PaddedTo(Paint(9), kMaxMessageBytes + 1),
       "the text is longer than 4194304 bytes"},
      {"TooLongAndNoJson", std::string(kMaxMessageBytes + 1, '['),
       "the text is longer than 4194304 bytes"},
      {"TooManyValues",
       Command("\"NUM_REGISTERS\": 1, \"threadcount\": 1, " + kFormula +
               ", \"extra\": " + Zeros(kMaxJsonValues)),
       "the text could hold more than 524288 values"},
      {"NineLevels",
       Command("\"x\": [[[[[[[[]]]]]]]], \"NUM_REGISTERS\": 1, \"threadcount\": 1, " + kFormula),
       "the text nests deeper than 8 levels"},
  };
}

// GoogleTest finds this function by the type of its argument and prints the name alone. Without
// it, a failure could print the bytes of the object instead.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedCommandTest : public PaintCommandTest,
                           public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedCommandTest, AnswersAnErrorAndChangesNothing) {
  const PP_Instance element = Embed(12, 10);
  // Two steps, three registers and three threads give the formula, the slots and the picture
  // contents of their own, so a refused command that cleared or replaced one of them would be
  // noticed.
  ASSERT_EQ(Post(element, PaintCommand(5, 3, 3, {8, 1}, {1, 0}, {2, 1}, {1, 0})).size(), 1u);
  VormalinInstance& instance = Instance(element);
  const Snapshot before = Snapshot::Of(instance);
  const browser::Picture shown = page().Screen(element);

  const Texts replies = Post(element, GetParam().text);
  ASSERT_EQ(replies.size(), 1u);
  // rfind with position 0 can match only at the very start, so this asks whether the message
  // begins with the expected text.
  EXPECT_EQ(ErrorOf(replies[0]).rfind(GetParam().error, 0), 0u) << replies[0];
  EXPECT_TRUE(Snapshot::Of(instance) == before);
  EXPECT_EQ(page().Screen(element).bgra, shown.bgra);
  // The click reply is built from the instance's present variation, so it must still say 5, which
  // is how the page itself would notice a half-applied command.
  EXPECT_EQ(page().SendMouse(element, PP_INPUTEVENT_TYPE_MOUSEUP), true);
  EXPECT_EQ(page().TakeMessages(element), (Texts{"{\"message\": \"click\",\"variation\": 5}"}));
  EXPECT_EQ(Post(element, Paint(6)).size(), 1u) << "the element still serves";
}

INSTANTIATE_TEST_SUITE_P(Paint, RefusedCommandTest, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return info.param.name;
                         });

TEST_F(PaintCommandTest, RegistersOutsideTheCountAreAcceptedWhereNothingReadsThem) {
  const PP_Instance element = Embed(4, 4);
  // The rotation reads no control; the second step never reaches register 0 and is pruned.
  EXPECT_EQ(Post(element, PaintCommand(1, 2, 1, {3, 5}, {0, 9}, {99, 9}, {0, 1})),
            (Texts{"{ \"message\": \"painted\", \"variation\": 1}"}));
  // Step 1 writes register 0 and its control of 99 is not read; step 2 writes register 1, so its
  // 9s are not read either. Destinations get no such leniency: NegativeDest is refused although
  // nothing reads what that step writes.
  EXPECT_EQ(Probe::transform(Instance(element)), (std::vector<int32_t>{3}));
}

TEST_F(PaintCommandTest, NestingThatACommandNeedsIsAccepted) {
  const PP_Instance element = Embed(4, 4);
  // The nesting is exactly at the limit: the command object, the array, the object in it and five
  // more arrays make 1 + 1 + 1 + 5 = 8. The ten brackets in "s" are inside a string and do not
  // count.
  EXPECT_EQ(Post(element, Command("\"NUM_REGISTERS\": 1, \"threadcount\": 1, \"s\": \"[[[[[[[[[[\","
                                  " \"transform\": [{\"k\": [[[[[8]]]]]}], \"source\": [0],"
                                  " \"control\": [0], \"dest\": [0]")),
            (Texts{"{ \"message\": \"painted\", \"variation\": 77}"}));
  EXPECT_EQ(Probe::transform(Instance(element)), (std::vector<int32_t>{0}))
      << "an object element reads as 0";
}

TEST_F(PaintCommandTest, EmptyArraysAndTheLongestTextAreAccepted) {
  const PP_Instance element = Embed(4, 2);
  // 100 000 live steps, padded to the longest text.
  std::vector<int32_t> transform, zeros(100000, 0);
  // All the steps read and write register 0, so each depends on the one before and none can be
  // pruned; the count of 100000 below relies on that.
  for (int i = 0; i < 100000; ++i) transform.push_back(i % 2 ? 1 : 8);
  const std::string text =
      PaddedTo(PaintCommand(3, 6, 1, transform, zeros, zeros, zeros), kMaxMessageBytes);
  // Four arrays of 100000 elements bring just under 400000 commas, below the limit of 524288
  // values. Checking it first separates a badly built test text from a wrongly refused one.
  ASSERT_LE(ShapeOf(text).values, kMaxJsonValues);
  EXPECT_EQ(Post(element, text), (Texts{"{ \"message\": \"painted\", \"variation\": 3}"}));
  EXPECT_EQ(Probe::transform(Instance(element)).size(), 100000u);
  EXPECT_EQ(Post(element, Paint(4)), (Texts{"{ \"message\": \"painted\", \"variation\": 4}"}))
      << "[] is an empty formula";
}

// The count is 1 plus the commas and the opening brackets and braces outside strings. "[1, 2, 3]"
// gives 1 + 2 + 1 = 4. It is an upper bound, not an exact count: "[[], {}]" holds three values but
// gives 1 + 1 + 3 = 5. An escaped quote does not end a string, so the comma and bracket after it
// are skipped.
TEST(TextShapeTest, CountsValuesByCommasAndOpenersOutsideStrings) {
  const struct {
    const char* text;
    size_t bound;
  } cases[] = {
      {"", 1},         {"7", 1},        {"[1, 2, 3]", 4},       {"{\"a\": [1, 2]}", 4},
      {"[[], {}]", 5}, {"\"[,{,\"", 1}, {"[\"\\\",[\", 1]", 3}, {",,,", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(ShapeOf(c.text).values, c.bound) << c.text;
}

// The depth is the deepest point reached, not the level at the end. Closers without an opener do
// not push the level below zero, so "]]]][[" still gives 2. In the last case the backslash is
// itself escaped, so the next quote ends the string and the brackets after it count.
TEST(TextShapeTest, NestsByBracketsOutsideStrings) {
  const struct {
    const char* text;
    int depth;
  } cases[] = {
      {"", 0},         {"{}", 1},
      {"[[]]", 2},     {"{\"a\": [{\"b\": []}]}", 4},
      {"\"[[[[\"", 0}, {"[\"\\\"[[[\"]", 1},
      {"]]]][[", 2},   {"[\"\\\\\"[]]", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ShapeOf(c.text).depth, c.depth) << c.text;
}

// --- Failures after the checks: each is answered with an error reply that names it.

TEST_F(PaintCommandTest, SlotsThatCannotGrowChangeNothing) {
  const PP_Instance element = Embed(12, 10);
  Post(element, Paint(5));
  VormalinInstance& instance = Instance(element);
  const Snapshot before = Snapshot::Of(instance);
  // Each of the two tables, for 200 slots.
  for (const size_t size : {200 * sizeof(WorkerArgument), 200 * sizeof(pthread_t)}) {
    Texts replies;
    {
      // The inner scope ends the failure before the reply is parsed, as ErrorOf allocates too. The
      // check on failed() keeps the test from passing when no allocation of this size was tried.
      FailingAllocation failing(size);
      replies = Post(element, PaintCommand(9, 6, 200, {8}, {0}, {0}, {0}));
      EXPECT_TRUE(failing.failed()) << size;
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(ErrorOf(replies[0]), "making the thread slots ran out of memory");
    EXPECT_TRUE(Snapshot::Of(instance) == before) << size;
  }
  // The same growth works once memory is there again, so the failed attempts left no table half
  // grown.
  EXPECT_EQ(Post(element, Paint(6, 200)).size(), 1u);
  EXPECT_EQ(Probe::worker_threads(instance).size(), 200u);
}

// Starts threads until the chosen start, which throws as a thread library's wrapper might.
int g_starts_before_throw = 0;
int ThrowingStart(pthread_t* thread, void* (*routine)(void*), void* argument) {
  // The old value is compared, then lowered. Starting from 2, two threads start and the third call
  // throws; the counter is then -1 and later starts succeed. Exactly one start fails in each
  // round.
  if (g_starts_before_throw-- == 0)
    throw std::system_error(EAGAIN, std::generic_category(), "no thread stack");
  return pthread_create(thread, nullptr, routine, argument);
}

TEST_F(PaintCommandTest, AThreadStartThatThrowsStillPaintsTheWholePicture) {
  // Rows 8 and 9 lie below the bands and keep the first paint's pixels.
  const PP_Instance reference = Embed(12, 10);
  Post(reference, Paint(5, 3));
  // The same two commands run here with the normal starter. Four bands on ten rows take 10 / 4 = 2
  // rows each, rows 0 to 7, so the first paint has to be repeated too for rows 8 and 9 to match.
  Post(reference, PaintCommand(9, 6, 4, {8, 6}, {0, 0}, {0, 0}, {1, 0}));
  // The first start, and one after two workers run: the band goes to the calling thread, and
  // the running workers are joined before the reply.
  for (const int starts_before_throw : {0, 2}) {
    SCOPED_TRACE(starts_before_throw);
    const PP_Instance element = Embed(12, 10);
    Post(element, Paint(5, 3));
    g_starts_before_throw = starts_before_throw;
    // The starter outlives this test, so the previous one must be put back before the checks. A
    // return between the two calls would leave the throwing starter in place for later tests.
    const ThreadStarter previous = SetThreadStarterForTesting(&ThrowingStart);
    const Texts replies = Post(element, PaintCommand(9, 6, 4, {8, 6}, {0, 0}, {0, 0}, {1, 0}));
    SetThreadStarterForTesting(previous);
    EXPECT_EQ(replies, (Texts{"{ \"message\": \"painted\", \"variation\": 9}"}));
    EXPECT_EQ(page().Screen(element).bgra, page().Screen(reference).bgra);
  }
}

// The browser's tables as the module gets them, with a chosen number of flushes and posts that
// throw first, as a browser's call that cannot get memory would.
struct ThrowingCalls {
  // The browser's tables hold plain function pointers that carry no object, so the replacements
  // reach their state through this one shared instance.
  static ThrowingCalls& Get() {
    static ThrowingCalls calls;
    return calls;
  }
  PPB_GetInterface browser = nullptr;
  PPB_Graphics2D graphics{};
  PPB_Messaging messaging{};
  int flushes = 0;
  int posts = 0;

  static int32_t Flush(PP_Resource context, PP_CompletionCallback callback) {
    ThrowingCalls& c = Get();
    // The counter is lowered only while it is above zero, so the chosen number of calls throw and
    // the ones after them go through to the browser.
    if (c.flushes > 0 && c.flushes--) throw std::runtime_error("the context is lost");
    // The real function is fetched from the browser's own table. Calling through graphics would
    // come back here without end, since its Flush points to this function.
    return static_cast<const PPB_Graphics2D*>(c.browser(PPB_GRAPHICS_2D_INTERFACE))
        ->Flush(context, callback);
  }
  static void PostMessage(PP_Instance instance, PP_Var message) {
    ThrowingCalls& c = Get();
    if (c.posts > 0 && c.posts--) throw std::runtime_error("the page is gone");
    static_cast<const PPB_Messaging*>(c.browser(PPB_MESSAGING_INTERFACE))
        ->PostMessage(instance, message);
  }
  // The module gets a copy of the table with one entry replaced, and the other entries still lead
  // to the browser. The copies live in the static instance, so the pointers handed out stay valid
  // after the call. Other interfaces, and a null answer, are passed on unchanged.
  static const void* Interface(const char* name) {
    ThrowingCalls& c = Get();
    const void* table = c.browser(name);
    if (table && std::strcmp(name, PPB_GRAPHICS_2D_INTERFACE) == 0) {
      c.graphics = *static_cast<const PPB_Graphics2D*>(table);
      c.graphics.Flush = &Flush;
      return &c.graphics;
    }
    if (table && std::strcmp(name, PPB_MESSAGING_INTERFACE) == 0) {
      c.messaging = *static_cast<const PPB_Messaging*>(table);
      c.messaging.PostMessage = &PostMessage;
      return &c.messaging;
    }
    return table;
  }
};

class ThrowingBrowserTest : public PaintCommandTest {
 protected:
  // Loads the module again, on the browser's interfaces through ThrowingCalls.
  void SetUp() override {
    Start();
    ThrowingCalls& calls = ThrowingCalls::Get();
    // The counters and tables of an earlier test are dropped here, before the new module asks for
    // its interfaces.
    calls = ThrowingCalls();
    // The interface getter and the module's handle must be read before the shutdown, which ends
    // the module object they come from. The elements are embedded after SetUp, so they belong to
    // the reloaded module.
    calls.browser = pp::Module::Get()->get_browser_interface();
    const PP_Module module = pp::Module::Get()->pp_module();
    PPP_ShutdownModule();
    ASSERT_EQ(PPP_InitializeModule(module, &ThrowingCalls::Interface), PP_OK);
  }
};

TEST_F(ThrowingBrowserTest, AFailedPaintPutsTheOldCommandBack) {
  const PP_Instance element = Embed(12, 10);
  Post(element, Paint(5));
  VormalinInstance& instance = Instance(element);
  const Snapshot before = Snapshot::Of(instance);
  const browser::Picture shown = page().Screen(element);
  ThrowingCalls::Get().flushes = 1;
  const Texts replies = Post(element, PaintCommand(9, 6, 2, {8}, {0}, {0}, {0}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(ErrorOf(replies[0]), "painting the picture failed: the context is lost");
  // Variation, formula and slots are compared one by one. The instance's own pixels are left out:
  // what the page sees is checked on the screen instead.
  const Snapshot after = Snapshot::Of(instance);
  EXPECT_EQ(after.variation, before.variation);
  EXPECT_EQ(after.transform, before.transform);
  EXPECT_EQ(after.slots, before.slots);
  // If the flag stayed set, a later paint would wait for a completion that is never delivered. The
  // paint of variation 6 at the end shows that the element goes on.
  EXPECT_FALSE(Probe::flushing(instance)) << "no completion will come";
  EXPECT_EQ(page().Screen(element).bgra, shown.bgra);
  EXPECT_EQ(Post(element, Paint(6)), (Texts{"{ \"message\": \"painted\", \"variation\": 6}"}));
}

TEST_F(ThrowingBrowserTest, AReplyThatCannotBePostedIsAnsweredByAnError) {
  const PP_Instance element = Embed(12, 10);
  Post(element, Paint(5));
  // The one throw hits the "painted" reply, and the error reply that follows is the second post
  // and gets through. Unlike a failed paint this does not undo the command: the new picture is
  // already out, so the variation stays 9.
  ThrowingCalls::Get().posts = 1;
  const Texts replies = Post(element, PaintCommand(9, 6, 2, {8}, {0}, {0}, {0}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(ErrorOf(replies[0]), "posting the reply failed: the page is gone");
  EXPECT_EQ(Probe::variation(Instance(element)), 9) << "the picture was painted";
  EXPECT_EQ(page().Screen(element).Pixel(0, 0), 0xFFFEFEFEu) << "the complement of 0";
}

TEST_F(ThrowingBrowserTest, NothingThrownReachesTheBrowser) {
  const PP_Instance element = Embed(12, 10);
  // The three throws are used up in order: the "painted" reply, the error reply that was to report
  // it, and the click message. The first two happen within one HandleMessage, so it leaves one
  // line on stderr.
  ThrowingCalls::Get().posts = 3;
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(page().PostString(element, Paint(5)));
  EXPECT_NO_THROW(page().SendMouse(element, PP_INPUTEVENT_TYPE_MOUSEUP));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "pp: HandleMessage threw: the page is gone\n"
            "pp: HandleInputEvent threw: the page is gone\n");
  page().RunUntilIdle();
  EXPECT_TRUE(page().TakeMessages(element).empty());
  // The counter is at zero by now, so this reply gets through and shows that the element survived
  // both failures.
  EXPECT_EQ(Post(element, Paint(6)), (Texts{"{ \"message\": \"painted\", \"variation\": 6}"}));
}

}  // namespace
}  // namespace vormalin
