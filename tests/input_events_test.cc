// Input events: a mouse-button release tells the page the variation on show; nothing else does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/page_messages.h"
#include "tests/support/page_fixture.h"

namespace vormalin {
namespace {

using Texts = std::vector<std::string>;

// These tests send synthetic mouse and key events to an embedded element and compare both the
// handled flag and the texts the page receives. Reading the messages also empties the queue, so a
// comparison covers just what was posted since the last read. The variation named in a click comes
// from the last paint command, which ties the event path to the paint path. The last test needs no
// element and checks how the message text is escaped.
class InputEventsTest : public PageTest {};

TEST_F(InputEventsTest, ReleaseBeforeAnyPaintNamesMinusOne) {
  const PP_Instance element = Embed(8, 8);
  EXPECT_TRUE(page().SendMouse(element, PP_INPUTEVENT_TYPE_MOUSEUP));
  const Texts posted = page().TakeMessages(element);
  EXPECT_EQ(posted, (Texts{"{\"message\": \"click\",\"variation\": -1}"}));
  // The text has 34 fixed characters, and "-1" adds 2.
  EXPECT_EQ(posted[0].size(), 36u);
}

TEST_F(InputEventsTest, EveryButtonAndModifierGivesTheSameMessage) {
  const PP_Instance element = Embed(8, 8);
  const struct { PP_InputEvent_MouseButton button; uint32_t modifiers; } releases[] = {
      {PP_INPUTEVENT_MOUSEBUTTON_LEFT, 0},
      {PP_INPUTEVENT_MOUSEBUTTON_MIDDLE, 0},
      {PP_INPUTEVENT_MOUSEBUTTON_RIGHT, 0},
      {PP_INPUTEVENT_MOUSEBUTTON_LEFT,
       PP_INPUTEVENT_MODIFIER_SHIFTKEY | PP_INPUTEVENT_MODIFIER_CONTROLKEY},
      {PP_INPUTEVENT_MOUSEBUTTON_NONE, PP_INPUTEVENT_MODIFIER_ALTKEY},
  };
  for (const auto& release : releases)
    EXPECT_TRUE(page().SendMouse(element, PP_INPUTEVENT_TYPE_MOUSEUP, release.button,
                                 release.modifiers));
  // The queue is read once after five releases, so a lost or doubled message would show as a wrong
  // count.
  EXPECT_EQ(page().TakeMessages(element),
            Texts(5, "{\"message\": \"click\",\"variation\": -1}"));
}

TEST_F(InputEventsTest, OtherEventsAreNotHandledAndPostNothing) {
  const PP_Instance element = Embed(8, 8);
  for (PP_InputEvent_Type type :
       {PP_INPUTEVENT_TYPE_MOUSEDOWN, PP_INPUTEVENT_TYPE_MOUSEMOVE, PP_INPUTEVENT_TYPE_MOUSEENTER,
        PP_INPUTEVENT_TYPE_MOUSELEAVE, PP_INPUTEVENT_TYPE_WHEEL})
    EXPECT_FALSE(page().SendMouse(element, type)) << type;
  for (PP_InputEvent_Type type : {PP_INPUTEVENT_TYPE_RAWKEYDOWN, PP_INPUTEVENT_TYPE_KEYDOWN,
                                  PP_INPUTEVENT_TYPE_KEYUP, PP_INPUTEVENT_TYPE_CHAR})
    EXPECT_FALSE(page().SendKey(element, type)) << type;
  // One read after both loops covers the nine events together.
  EXPECT_TRUE(page().TakeMessages(element).empty());
}

TEST_F(InputEventsTest, ReleaseNamesTheLatestPaintEvenAfterAResize) {
  const PP_Instance element = Embed(8, 8);
  // The lowest value is written as -2147483647 - 1 because the literal 2147483648 does not fit an
  // int.
  const struct { int32_t variation; const char* message; } cases[] = {
      {0, "{\"message\": \"click\",\"variation\": 0}"},
      {-2147483647 - 1, "{\"message\": \"click\",\"variation\": -2147483648}"},
      {123456, "{\"message\": \"click\",\"variation\": 123456}"},
  };
  for (const auto& c : cases) {
    Post(element, PaintCommand(c.variation, 6, 1, {}, {}, {}, {}));
    // The remainder lies from -4 to 4, so the width stays positive. Here it is 0, -3 and 1, which
    // gives widths 9, 6 and 10, a real change of size in each round.
    Resize(element, 9 + c.variation % 5, 8);
    EXPECT_TRUE(page().SendMouse(element, PP_INPUTEVENT_TYPE_MOUSEUP));
    // A second release must name the same variation, since reporting it does not use it up.
    EXPECT_TRUE(page().SendMouse(element, PP_INPUTEVENT_TYPE_MOUSEUP));
    EXPECT_EQ(page().TakeMessages(element), Texts(2, c.message));
  }
  // 34 fixed characters plus the 11 of "-2147483648".
  EXPECT_EQ(std::string(cases[1].message).size(), 45u);
}

TEST_F(InputEventsTest, WithoutTheInputInterfaceNoEventIsHandled) {
  browser::Options options;
  options.missing_interfaces = {"PPB_InputEvent;1.0"};
  options.deliver_unrequested_events = true;  // a browser that sends them all the same
  Start(options);
  const PP_Instance element = Embed(8, 8);
  // The browser does deliver this event, so the false answer comes from the module, which cannot
  // read the event's type without the interface.
  EXPECT_FALSE(page().SendMouse(element, PP_INPUTEVENT_TYPE_MOUSEUP));
  EXPECT_TRUE(page().TakeMessages(element).empty());
}

TEST(MessageVarTest, HoldsOneMemberObjectWithTheTextEscaped) {
  browser::Browser page;
  // A string var is made through the browser's interfaces, so the module must be loaded first.
  ASSERT_EQ(page.LoadModule(), 0);
  EXPECT_EQ(MakeMessageVar("ready").AsString(), "{\"message\": \"ready\"}");
  EXPECT_EQ(MakeMessageVar("say \"hi\"\\\n").AsString(),
            "{\"message\": \"say \\\"hi\\\"\\\\\\n\"}");
  EXPECT_EQ(MakeMessageVar(std::string("\x01", 1)).AsString(), "{\"message\": \"\\u0001\"}");
}

}  // namespace
}  // namespace vormalin
