// The entry points, the dispatch to instances and the wrappers' answers when an interface is
// missing, driven by the in-process browser against the tests' own module.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppp.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/input_event.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/var.h"
#include "test_module.h"

namespace platform_test {
namespace {

using ::testing::Test;
using Calls = std::vector<std::string>;

// Script and record are shared by the whole process, so each test resets them first. Without that,
// calls and deletion counts left by an earlier test would break the exact comparisons below.
class EntryTest : public Test {
 protected:
  void SetUp() override { Reset(); }
};

// The names the module must answer for once it is held. FailedInitTest uses the same list to check
// that a failed load offers none of them.
const char* const kModuleInterfaces[] = {"PPP_Instance;1.0", "PPP_Messaging;1.0",
                                         "PPP_InputEvent;0.1"};

TEST_F(EntryTest, InitialisationHoldsTheModuleAndOffersItsThreeInterfaces) {
  browser::Browser b;
  EXPECT_EQ(PPP_GetInterface("PPP_Instance;1.0"), nullptr) << "no module held yet";
  ASSERT_EQ(b.LoadModule(), PP_OK);
  EXPECT_EQ(record().calls, (Calls{"CreateModule", "Module::Init"}));
  for (const char* name : kModuleInterfaces) EXPECT_NE(PPP_GetInterface(name), nullptr) << name;
  // Near misses must not match: another minor version, a name with no version and a name in lower
  // case all yield null, so a lookup has to compare the name exactly.
  for (const char* name : {"PPP_Instance;1.1", "PPP_Messaging", "ppp_instance;1.0", ""})
    EXPECT_EQ(PPP_GetInterface(name), nullptr) << name;
  EXPECT_EQ(PPP_GetInterface(nullptr), nullptr);
}

// One way for loading to fail. The script steers the tests' module, while missing names the
// interfaces the browser withholds. modules_deleted is 0 only where the factory produced no module
// to delete.
struct FailedInit {
  const char* name;
  Script script;
  std::set<std::string> missing;
  int modules_deleted;
  Calls calls;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const FailedInit& failure, std::ostream* os) { *os << failure.name; }

class FailedInitTest : public EntryTest, public ::testing::WithParamInterface<FailedInit> {};

TEST_P(FailedInitTest, AnswersFailedAndHoldsNoModule) {
  // The script has to be in place before LoadModule, because CreateModule and Module::Init read it
  // during that call.
  script() = GetParam().script;
  browser::Options options;
  options.missing_interfaces = GetParam().missing;
  browser::Browser b(options);
  EXPECT_EQ(b.LoadModule(), PP_ERROR_FAILED);
  EXPECT_EQ(record().calls, GetParam().calls);
  EXPECT_EQ(record().modules_deleted, GetParam().modules_deleted);
  EXPECT_EQ(pp::Module::Get(), nullptr);
  for (const char* name : kModuleInterfaces) EXPECT_EQ(PPP_GetInterface(name), nullptr) << name;
}

// Script is filled by position: factory_yields_none, module_init, create_yields_none,
// instance_init, module_init_throws. InitThrows keeps module_init true, so the exception alone
// makes it fail. NoCore expects one deletion but no Module::Init among the calls: the module is
// created, then deleted without being initialised.
INSTANTIATE_TEST_SUITE_P(
    Entry, FailedInitTest,
    ::testing::Values(
        FailedInit{"FactoryYieldsNone", Script{true, true, false, true}, {}, 0, {"CreateModule"}},
        FailedInit{"NoCore", Script{}, {"PPB_Core;1.0"}, 1, {"CreateModule"}},
        FailedInit{"InitAnswersFalse", Script{false, false, false, true}, {}, 1,
                   {"CreateModule", "Module::Init"}},
        FailedInit{"InitThrows", Script{false, true, false, true, true}, {}, 1,
                   {"CreateModule", "Module::Init"}}),
    [](const ::testing::TestParamInfo<FailedInit>& info) { return info.param.name; });

TEST_F(EntryTest, EachElementGetsItsOwnInstanceAndCallsReachIt) {
  browser::Browser b;
  ASSERT_EQ(b.LoadModule(), PP_OK);
  const PP_Instance first = b.Embed({{"src", "a.nmf"}, {"width", "10"}});
  EXPECT_TRUE(b.last_create_result());
  const PP_Instance second = b.Embed();
  EXPECT_NE(first, second);
  pp::Module* module = pp::Module::Get();
  ASSERT_NE(module->InstanceForPPInstance(first), nullptr);
  EXPECT_NE(module->InstanceForPPInstance(first), module->InstanceForPPInstance(second));

  // Loading and embedding have already recorded calls. Dropping them lets the comparison below
  // cover just the calls made from here on.
  record().calls.clear();
  // The position and the clip differ in width, 30 against 10, so the recorded text would show if
  // the two rectangles were swapped.
  b.ChangeView(first, PP_MakeRectFromXYWH(5, 6, 30, 20), PP_MakeRectFromXYWH(0, 0, 10, 20));
  b.PostString(second, "hello");
  // This browser keeps deliver_unrequested_events at its default and the instance has requested no
  // events, so HandleInputEvent must be absent from the record below.
  EXPECT_FALSE(b.SendMouse(first, PP_INPUTEVENT_TYPE_MOUSEUP)) << "never asked for";
  EXPECT_FALSE(b.DocumentLoad(first)) << "the inherited default";
  // TestInstance does not override the focus call, so it leaves no entry. The list below holds the
  // view change and the message alone.
  b.ChangeFocus(first, true);
  EXPECT_EQ(record().calls, (Calls{"DidChangeView 30x20 clip 10x20", "HandleMessage hello"}))
;
  EXPECT_EQ(b.live_vars(), 0) << "the message is released after the call";

  // Destroying one element deletes its instance and removes its handle from the module, while the
  // second instance stays reachable.
  b.Destroy(first);
  EXPECT_EQ(record().instances_deleted, 1);
  EXPECT_EQ(module->InstanceForPPInstance(first), nullptr);
  EXPECT_NE(module->InstanceForPPInstance(second), nullptr);
}

TEST_F(EntryTest, WhatTheProgramThrowsStopsAtTheEntryPoints) {
  browser::Options options;
  // Without this the mouse event would stop in the browser, as no input events are requested here,
  // and the throw from HandleInputEvent would go untested.
  options.deliver_unrequested_events = true;
  browser::Browser b(options);
  ASSERT_EQ(b.LoadModule(), PP_OK);
  const PP_Instance element = b.Embed();
  // Switched on only after the first element exists, since CreateInstance throws under the same
  // flag. The second Embed below relies on that to fail.
  script().instance_calls_throw = true;
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(b.ChangeView(element, PP_MakeRectFromXYWH(0, 0, 4, 4)));
  EXPECT_NO_THROW(b.PostString(element, "hello"));
  EXPECT_FALSE(b.SendMouse(element, PP_INPUTEVENT_TYPE_MOUSEUP)) << "answered as not handled";
  // CreateInstance throws before it builds an instance, so the element is answered false and the
  // module has nothing to look up under its handle.
  const PP_Instance refused = b.Embed();
  EXPECT_FALSE(b.last_create_result());
  EXPECT_EQ(pp::Module::Get()->InstanceForPPInstance(refused), nullptr);
  // One line for each throwing call, in call order. The first name is the entry point and the last
  // is the exception's own text, which is why the failed creation reads DidCreate and then
  // CreateInstance.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "pp: DidChangeView threw: DidChangeView\n"
            "pp: HandleMessage threw: HandleMessage\n"
            "pp: HandleInputEvent threw: HandleInputEvent\n"
            "pp: DidCreate threw: CreateInstance\n");
  EXPECT_EQ(b.live_vars(), 0) << "the message is released all the same";
  // The earlier exceptions must not have cost the element its instance: once the script stops
  // throwing, the next message arrives as usual.
  script().instance_calls_throw = false;
  b.PostString(element, "again");
  EXPECT_EQ(record().calls.back(), "HandleMessage again");
}

TEST_F(EntryTest, AttributesReachInit) {
  browser::Browser b;
  ASSERT_EQ(b.LoadModule(), PP_OK);
  b.Embed({{"src", "a.nmf"}, {"width", "10"}});
  // Init is the last thing recorded during Embed. The 2 is the attribute count, followed by the
  // pairs in the order they were given.
  EXPECT_EQ(record().calls.back(), "Init 2 src=a.nmf width=10");
}

TEST_F(EntryTest, CallsForUnknownOrDestroyedHandlesAreIgnored) {
  browser::Options options;
  options.deliver_unrequested_events = true;
  browser::Browser b(options);
  ASSERT_EQ(b.LoadModule(), PP_OK);
  const PP_Instance gone = b.Embed();
  b.Destroy(gone);
  record().calls.clear();
  // Covers a handle that was valid and has been destroyed, and a number that no Embed here
  // returned. Events are delivered unrequested, so it is the handle that has to stop the mouse
  // event.
  for (PP_Instance handle : {gone, PP_Instance{4242}}) {
    b.ChangeView(handle, PP_MakeRectFromXYWH(0, 0, 4, 4));
    b.PostString(handle, "late");
    EXPECT_FALSE(b.SendMouse(handle, PP_INPUTEVENT_TYPE_MOUSEUP));
    EXPECT_FALSE(b.DocumentLoad(handle));
    b.Destroy(handle);
  }
  EXPECT_TRUE(record().calls.empty());
  // The count stays at 1 from the first Destroy. A second Destroy of the same handle must not
  // delete the instance again.
  EXPECT_EQ(record().instances_deleted, 1);
  EXPECT_EQ(b.live_vars(), 0);
  EXPECT_EQ(b.live_resources(), 0);
}

TEST_F(EntryTest, RefusedInstancesAreAnsweredFalse) {
  browser::Browser b;
  ASSERT_EQ(b.LoadModule(), PP_OK);
  // The two refusals differ in what they leave behind. A null from CreateInstance enters nothing
  // in the module, whereas an instance whose Init answers false has already been entered.
  script().create_yields_none = true;
  const PP_Instance none = b.Embed();
  EXPECT_FALSE(b.last_create_result());
  EXPECT_EQ(pp::Module::Get()->InstanceForPPInstance(none), nullptr) << "nothing entered";

  // Clears create_yields_none, so that the second element does get an instance and only its Init
  // refuses.
  script() = Script();
  script().instance_init = false;
  const PP_Instance refused = b.Embed();
  EXPECT_FALSE(b.last_create_result());
  EXPECT_NE(pp::Module::Get()->InstanceForPPInstance(refused), nullptr)
      << "stays until the browser destroys it";
  b.Destroy(refused);
  EXPECT_EQ(record().instances_deleted, 1);
}

TEST_F(EntryTest, ShutdownDeletesTheModuleAndLeavesInstancesAlone) {
  browser::Browser b;
  ASSERT_EQ(b.LoadModule(), PP_OK);
  const PP_Instance instance = b.Embed();
  // Fetched before the shutdown, because afterwards there is no module to look it up in and the
  // test still has to delete it.
  pp::Instance* left = pp::Module::Get()->InstanceForPPInstance(instance);
  b.ShutdownModule();
  EXPECT_EQ(record().modules_deleted, 1);
  EXPECT_EQ(record().instances_deleted, 0);
  EXPECT_EQ(pp::Module::Get(), nullptr);
  EXPECT_EQ(PPP_GetInterface("PPP_Instance;1.0"), nullptr);
  delete left;  // what the module left behind is the test's to clean up
}

// --- The wrappers, when the browser lacks an interface.

class MissingInterfaceTest : public EntryTest {
 protected:
  // Loads the module against a browser that offers no `missing`, with one element of 8x8.
  void Start(const std::string& missing) {
    browser::Options options;
    options.missing_interfaces = {missing};
    options.deliver_unrequested_events = true;
    // Held by pointer so that a test can destroy one browser and start another. The assignment
    // would build the new browser before destroying the old one, so tests that call Start twice
    // reset browser_ first.
    browser_ = std::make_unique<browser::Browser>(options);
    ASSERT_EQ(browser_->LoadModule(), PP_OK);
    element_ = browser_->Embed();
    instance_ = pp::Module::Get()->InstanceForPPInstance(element_);
  }

  std::unique_ptr<browser::Browser> browser_;
  PP_Instance element_ = 0;
  // Borrowed from the module and replaced by each Start. A wrapper made with it belongs to that
  // browser.
  pp::Instance* instance_ = nullptr;
};

// The completion writes through user_data, so the int32_t behind it must outlive the callback.
void RecordResult(void* user_data, int32_t result) { *static_cast<int32_t*>(user_data) = result; }

TEST_F(MissingInterfaceTest, FlushWithoutGraphicsCompletesLaterWithNoInterface) {
  Start("PPB_Graphics2D;1.0");
  pp::Graphics2D graphics(instance_, pp::Size(8, 8), false);
  EXPECT_TRUE(graphics.is_null());
  EXPECT_EQ(graphics.size(), pp::Size(0, 0));
  // PP_OK is 0 and the error codes are negative, so a value still at 1 shows that the callback has
  // not run.
  int32_t result = 1;
  EXPECT_EQ(graphics.Flush(pp::CompletionCallback(&RecordResult, &result)),
            PP_OK_COMPLETIONPENDING);
  EXPECT_EQ(result, 1) << "never inside the call";
  EXPECT_EQ(browser_->RunUntilIdle(), 1);
  EXPECT_EQ(result, PP_ERROR_NOINTERFACE);
}

TEST_F(MissingInterfaceTest, FlushOfANullContextStillCompletes) {
  // No interface has this name, so nothing is withheld. The context is null because of its empty
  // size, and the completion reports a bad resource instead of a missing interface.
  Start("none");
  pp::Graphics2D graphics(instance_, pp::Size(0, 0), false);
  ASSERT_TRUE(graphics.is_null());
  int32_t result = 1;
  EXPECT_EQ(graphics.Flush(pp::CompletionCallback(&RecordResult, &result)),
            PP_OK_COMPLETIONPENDING);
  browser_->RunUntilIdle();
  EXPECT_EQ(result, PP_ERROR_BADRESOURCE);
}

TEST_F(MissingInterfaceTest, InputEventsReadAsUndefined) {
  Start("PPB_InputEvent;1.0");
  EXPECT_EQ(instance_->RequestInputEvents(PP_INPUTEVENT_CLASS_MOUSE), PP_ERROR_NOINTERFACE);
  record().calls.clear();
  EXPECT_TRUE(browser_->SendMouse(element_, PP_INPUTEVENT_TYPE_MOUSEUP));
  // The event still reaches the instance, but its type cannot be read without the interface. -1 is
  // PP_INPUTEVENT_TYPE_UNDEFINED.
  EXPECT_EQ(record().calls, (Calls{"HandleInputEvent -1"}));
}

TEST_F(MissingInterfaceTest, StringsAndMessagesWithoutTheirInterfaces) {
  Start("PPB_Var;1.0");
  EXPECT_TRUE(pp::Var("text").is_null());
  // The old browser goes first, then Reset drops whatever its teardown recorded, and only then
  // does the second one start.
  browser_.reset();
  Reset();
  Start("PPB_Messaging;1.0");
  // The string itself can be made, as PPB_Var is present this time. The message goes nowhere, and
  // the temporary must still give up its reference, hence no live vars.
  instance_->PostMessage(pp::Var("lost"));
  EXPECT_TRUE(browser_->messages().empty());
  EXPECT_EQ(browser_->live_vars(), 0);
}

TEST_F(MissingInterfaceTest, ImagesAndBindsWithoutTheirInterfaces) {
  Start("PPB_ImageData;1.0");
  pp::ImageData image(instance_, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(4, 4), false);
  EXPECT_TRUE(image.is_null());
  EXPECT_EQ(image.size(), pp::Size(0, 0));
  EXPECT_EQ(image.data(), nullptr);
  browser_.reset();
  Reset();
  Start("PPB_Instance;1.0");
  // The context is real here, so the false from BindGraphics comes from the missing instance
  // interface and not from a null resource.
  pp::Graphics2D graphics(instance_, pp::Size(4, 4), false);
  EXPECT_FALSE(graphics.is_null());
  EXPECT_FALSE(instance_->BindGraphics(graphics));
}

TEST_F(EntryTest, WrappersCountReferences) {
  browser::Browser b;
  ASSERT_EQ(b.LoadModule(), PP_OK);
  pp::Instance* instance = pp::Module::Get()->InstanceForPPInstance(b.Embed());
  {
    pp::ImageData image(instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(4, 3), true);
    ASSERT_FALSE(image.is_null());
    // Four pixels of 4 bytes each make 16, with no row padding in the default options.
    EXPECT_EQ(image.stride(), 16);
    // Column 3 of row 2 is the last pixel of a 4x3 image, so this also checks that the address
    // calculation reaches the end.
    EXPECT_EQ(*image.GetAddr32(pp::Point(3, 2)), 0u) << "cleared on request";
    pp::ImageData copy = image;
    pp::Var text("shared");
    pp::Var other = text;
    EXPECT_EQ(other.AsString(), "shared");
    // Two wrappers share the image and two share the string, yet each counts once: a copy adds a
    // reference, not a new object. Both counts fall to 0 only when the block ends and every
    // wrapper is gone.
    EXPECT_EQ(b.live_resources(), 1);
    EXPECT_EQ(b.live_vars(), 1);
  }
  EXPECT_EQ(b.live_resources(), 0);
  EXPECT_EQ(b.live_vars(), 0);
}

}  // namespace
}  // namespace platform_test
