// The module's factory and the instance's life cycle, as the browser sees them.
#include <gtest/gtest.h>

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/ppb_input_event.h"
#include "ppapi/c/ppp.h"
#include "tests/support/page_fixture.h"

namespace vormalin {
namespace {

using Probe = InstanceProbe;

// Checks creation, destruction and interface lookup through the page fixture. Some tests call
// page().Embed() directly, because the fixture's own Embed also sends a first view, after which
// the instance already holds a graphics surface. Elements made that way are not on the fixture's
// list for TearDown.
class InstanceLifeTest : public PageTest {};

TEST_F(InstanceLifeTest, ANewInstanceHasItsDefaults) {
  Start();
  const PP_Instance element = page().Embed();
  EXPECT_TRUE(page().last_create_result());
  VormalinInstance& instance = Instance(element);
  EXPECT_EQ(Probe::graphics(instance), nullptr);
  EXPECT_EQ(Probe::image(instance), nullptr);
  EXPECT_FALSE(Probe::flushing(instance));
  EXPECT_EQ(Probe::variation(instance), -1);
  EXPECT_TRUE(Probe::transform(instance).empty());
  EXPECT_TRUE(Probe::source(instance).empty());
  EXPECT_TRUE(Probe::control(instance).empty());
  EXPECT_TRUE(Probe::dest(instance).empty());
  EXPECT_EQ(Probe::num_registers(instance), 6);
  // Sizes are asserted first, since the loops below would pass on empty vectors without checking
  // anything.
  ASSERT_EQ(Probe::worker_args(instance).size(), 4u);
  ASSERT_EQ(Probe::worker_threads(instance).size(), 4u);
  for (const WorkerArgument& argument : Probe::worker_args(instance)) {
    EXPECT_EQ(argument.instance, nullptr);
    EXPECT_EQ(argument.index, -1);
  }
  for (pthread_t thread : Probe::worker_threads(instance)) EXPECT_EQ(thread, pthread_t());
  EXPECT_FALSE(Probe::stopping(instance));
  EXPECT_EQ(page().RequestedEventClasses(element),
            uint32_t{PP_INPUTEVENT_CLASS_MOUSE | PP_INPUTEVENT_CLASS_KEYBOARD});
  // Destroyed here because TearDown does not know this element, and so that the count can be read
  // right after.
  page().Destroy(element);
  EXPECT_EQ(page().live_resources(), 0) << "nothing was made, nothing is left";
}

TEST_F(InstanceLifeTest, EveryEmbeddingIsAcceptedWhateverItsAttributes) {
  Start();
  page().Embed();
  EXPECT_TRUE(page().last_create_result());
  // A negative width and an empty name with an empty value must not make creation fail.
  page().Embed({{"src", "vormalin.nmf"}, {"type", "application/x-nacl"}, {"width", "-5"},
                {"", ""}});
  EXPECT_TRUE(page().last_create_result());
}

TEST_F(InstanceLifeTest, WithoutInputEventsTheInstanceIsStillMade) {
  browser::Options options;
  // With this interface withheld the request for event classes cannot reach the browser, so the
  // mask stays 0 while creation still succeeds.
  options.missing_interfaces = {"PPB_InputEvent;1.0"};
  Start(options);
  const PP_Instance element = page().Embed();
  EXPECT_TRUE(page().last_create_result());
  EXPECT_NE(InstanceProbe::Find(element), nullptr);
  EXPECT_EQ(page().RequestedEventClasses(element), 0u);
}

TEST_F(InstanceLifeTest, TwoElementsHaveDistinctInstances) {
  const PP_Instance a = Embed(8, 8);
  const PP_Instance b = Embed(8, 8);
  EXPECT_NE(a, b);
  EXPECT_NE(&Instance(a), &Instance(b));
  page().Destroy(a);
  // The destroyed handle must stop resolving while the other element's instance stays reachable.
  EXPECT_EQ(InstanceProbe::Find(a), nullptr);
  EXPECT_NE(InstanceProbe::Find(b), nullptr);
}

TEST_F(InstanceLifeTest, DestroyingReleasesTheSurface) {
  const PP_Instance element = Embed(16, 8);
  // The surface must exist beforehand, or a count of zero after Destroy would prove nothing.
  ASSERT_NE(Probe::graphics(Instance(element)), nullptr);
  EXPECT_GT(page().live_resources(), 0);
  page().Destroy(element);
  EXPECT_EQ(page().live_resources(), 0);
}

TEST_F(InstanceLifeTest, ModuleOffersExactlyItsThreeInterfaces) {
  Start();
  EXPECT_NE(page().ModuleInterface("PPP_Instance;1.0"), nullptr);
  EXPECT_NE(page().ModuleInterface("PPP_Messaging;1.0"), nullptr);
  EXPECT_NE(page().ModuleInterface("PPP_InputEvent;0.1"), nullptr);
  // The null answer for an interface the module does not implement shows that the lookup does not
  // accept just any name.
  EXPECT_EQ(page().ModuleInterface("PPP_Zoom;0.3"), nullptr);
}

TEST_F(InstanceLifeTest, WithoutCoreTheModuleDoesNotLoad) {
  browser::Options options;
  options.missing_interfaces = {"PPB_Core;1.0"};
  // A local browser, because Start expects PP_OK and would fail the test. The fixture's own
  // browser stays null, so TearDown returns at once.
  browser::Browser b(options);
  EXPECT_EQ(b.LoadModule(), PP_ERROR_FAILED);
  EXPECT_EQ(b.ModuleInterface("PPP_Instance;1.0"), nullptr);
  // Embedding after the failed load must be refused too.
  b.Embed();
  EXPECT_FALSE(b.last_create_result());
}

}  // namespace
}  // namespace vormalin
