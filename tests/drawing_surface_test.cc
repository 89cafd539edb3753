// The drawing surface: a context and an image that follow the element's size, and flushes with at
// most one in flight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/page_fixture.h"

namespace vormalin {
namespace {

using Probe = InstanceProbe;
using Texts = std::vector<std::string>;

// Compared with the whole captured output, so a second report, or any other text, fails the test
// as surely as a missing one.
const char kFatal[] = "[FATAL] Couldn't bind the device context.\n";

// A paint command with an empty formula. With no steps, register 0 keeps its seed (x / width, y /
// height, 0), so the expected colours can be worked out by hand.
std::string Seeds(int32_t variation) { return PaintCommand(variation, 6, 2, {}, {}, {}, {}); }

// The tests look from two sides: Probe reads the instance's own context, image and flushing flag,
// while page() tells what the browser saw, such as binds, flushes started and the screen.
class DrawingSurfaceTest : public PageTest {
 protected:
  // Starts a browser whose flush completions wait for CompleteFlushes.
  void StartHoldingFlushes() {
    browser::Options options;
    options.hold_flushes = true;
    Start(options);
  }
  // Both calls are needed before the flag is read: the first releases the held completions, the
  // second runs the loop that carries them out.
  void CompleteFlushes() {
    page().DeliverHeldFlushes();
    page().RunUntilIdle();
  }
};

TEST_F(DrawingSurfaceTest, MovesAndClipsKeepTheSurface) {
  const PP_Instance element = Embed(20, 10);
  VormalinInstance& instance = Instance(element);
  const PP_Resource context = Probe::graphics(instance)->pp_resource();
  const PP_Resource image = Probe::image(instance)->pp_resource();
  page().ChangeView(element, PP_MakeRectFromXYWH(7, 9, 20, 10));
  // The clip is smaller than the element, which shows that the surface takes its size from the
  // position and not from the visible part.
  page().ChangeView(element, PP_MakeRectFromXYWH(7, 9, 20, 10), PP_MakeRectFromXYWH(0, 0, 3, 3));
  EXPECT_EQ(Probe::graphics(instance)->pp_resource(), context);
  EXPECT_EQ(Probe::image(instance)->pp_resource(), image);
  // The one bind is that of the first view; equal resource ids alone would not show that no bind
  // was repeated.
  EXPECT_EQ(page().binds(), 1);
}

TEST_F(DrawingSurfaceTest, NothingBeforeTheFirstNonEmptySize) {
  const PP_Instance element = Embed(0, 0);
  VormalinInstance& instance = Instance(element);
  EXPECT_EQ(Probe::graphics(instance), nullptr);
  EXPECT_EQ(Probe::image(instance), nullptr);
  // The command is still answered although there is nothing to draw on.
  EXPECT_EQ(Post(element, Seeds(1)).size(), 1u);
  EXPECT_EQ(page().flushes_started(), 0);
}

TEST_F(DrawingSurfaceTest, AResizeGivesANewSurfaceThatShowsNothingNewUntilThePaint) {
  const PP_Instance element = Embed(20, 10);
  Post(element, Seeds(1));
  const browser::Picture before = page().Screen(element);
  ASSERT_EQ(before.width, 20);
  Resize(element, 30, 15);
  VormalinInstance& instance = Instance(element);
  EXPECT_EQ(Probe::graphics(instance)->size(), pp::Size(30, 15));
  EXPECT_EQ(Probe::image(instance)->size(), pp::Size(30, 15));
  // The resize has already replaced the context, yet the screen keeps the old bytes until a paint
  // is flushed.
  EXPECT_EQ(page().Screen(element).bgra, before.bgra);
  EXPECT_EQ(page().live_resources(), 2) << "the old context and image are gone";
  Post(element, Seeds(2));
  EXPECT_EQ(page().Screen(element).width, 30);
  // Column 15 of 30 seeds component 0 with 0.5, and 0.5 * 254 = 127 = 0x7F. Row 0 and register 0
  // make green and blue 0.
  EXPECT_EQ(page().Screen(element).Pixel(15, 0), 0xFF7F0000u) << "red = 0.5 * 254";
}

TEST_F(DrawingSurfaceTest, AResizeToNothingRebuildsAtNothing) {
  const PP_Instance element = Embed(20, 10);
  Resize(element, 0, 0);
  VormalinInstance& instance = Instance(element);
  // Unlike an element that starts out empty, one that shrinks to nothing has a context object,
  // though a null one.
  ASSERT_NE(Probe::graphics(instance), nullptr);
  EXPECT_TRUE(Probe::graphics(instance)->is_null());
  EXPECT_EQ(Probe::image(instance)->size(), pp::Size(0, 0));
  EXPECT_EQ(Post(element, Seeds(3)).size(), 1u) << "paints into nothing and still answers";
}

TEST_F(DrawingSurfaceTest, OneFlushInFlight) {
  StartHoldingFlushes();
  const PP_Instance element = Embed(10, 10);
  VormalinInstance& instance = Instance(element);
  Post(element, Seeds(1));
  EXPECT_TRUE(Probe::flushing(instance));
  Post(element, Seeds(2));
  EXPECT_EQ(page().flushes_started(), 1) << "the second paint only queues";
  EXPECT_EQ(page().Screen(element).width, 0) << "nothing on screen before the completion";

  EXPECT_EQ(page().DeliverHeldFlushes(), 1);
  page().RunUntilIdle();
  EXPECT_FALSE(Probe::flushing(instance));
  EXPECT_EQ(page().flushes_started(), 1) << "the completion flushes nothing itself";
  EXPECT_EQ(page().Screen(element).width, 10);

  // With the flag cleared, it takes another paint to start the second flush.
  Post(element, Seeds(3));
  EXPECT_EQ(page().flushes_started(), 2);
  CompleteFlushes();
}

// The flag belongs to the instance and not to the context, so it outlives the resize. The 12 by 12
// context cannot flush until the completion of the old one has arrived, and even then shows
// nothing before the next paint.
TEST_F(DrawingSurfaceTest, AFlushOfAReleasedContextStillClearsTheFlag) {
  StartHoldingFlushes();
  const PP_Instance element = Embed(10, 10);
  VormalinInstance& instance = Instance(element);
  Post(element, Seeds(1));
  Resize(element, 12, 12);
  EXPECT_TRUE(Probe::flushing(instance)) << "a resize leaves the flag alone";
  Post(element, Seeds(2));
  EXPECT_EQ(page().flushes_started(), 1) << "the new context waits for the old completion";
  CompleteFlushes();
  EXPECT_FALSE(Probe::flushing(instance)) << "an aborted flush clears the flag too";
  EXPECT_EQ(page().Screen(element).width, 0) << "the released context showed nothing";
  Post(element, Seeds(3));
  EXPECT_EQ(page().flushes_started(), 2);
  CompleteFlushes();
  EXPECT_EQ(page().Screen(element).width, 12);
}

TEST_F(DrawingSurfaceTest, ALateCompletionDoesNotTouchADestroyedInstance) {
  StartHoldingFlushes();
  const PP_Instance gone = page().Embed();
  page().ChangeView(gone, PP_MakeRectFromXYWH(0, 0, 8, 8));
  page().PostString(gone, Seeds(1));
  page().Destroy(gone);
  // A new instance is likely to be allocated where the old one was.
  const PP_Instance element = Embed(8, 8);
  // Set by hand as a marker: a completion that found its instance by address alone could reach
  // this one and clear the flag.
  Probe::flushing(Instance(element)) = true;
  EXPECT_EQ(page().DeliverHeldFlushes(), 1);
  // The late completion does run, so the check below is not passed merely because nothing
  // happened.
  EXPECT_EQ(page().RunUntilIdle(), 1);
  EXPECT_TRUE(Probe::flushing(Instance(element))) << "the completion was not the new one's";
  // This instance has started no flush, so no completion of its own would take the marker back.
  Probe::flushing(Instance(element)) = false;
}

TEST_F(DrawingSurfaceTest, AFailedBindIsReportedOncePerRebuild) {
  browser::Options options;
  options.fail_bind = true;
  Start(options);
  ::testing::internal::CaptureStdout();
  const PP_Instance element = Embed(10, 10);
  Resize(element, 10, 10);  // same size: no retry
  // One report for two view changes: the second has the same size and does not try to bind again.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kFatal);
  ::testing::internal::CaptureStdout();
  Resize(element, 11, 10);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kFatal);
  EXPECT_EQ(Post(element, Seeds(1)).size(), 1u);
  EXPECT_EQ(page().Screen(element).width, 0) << "an unbound context shows nothing";
  EXPECT_NE(Probe::graphics(Instance(element)), nullptr) << "kept all the same";
}

TEST_F(DrawingSurfaceTest, WithoutAContextEveryViewChangeRebuilds) {
  browser::Options options;
  options.fail_context = true;
  Start(options);
  const PP_Instance element = Embed(10, 10);
  VormalinInstance& instance = Instance(element);
  EXPECT_EQ(Probe::image(instance)->size(), pp::Size(0, 0));
  // Counted after embedding, so that the comparison below sees just the bind attempt of the
  // same-size resize.
  const int binds = page().binds();
  Resize(element, 10, 10);
  EXPECT_EQ(page().binds(), binds + 1) << "rebuilt although the size is the same";
  EXPECT_EQ(Post(element, Seeds(1)).size(), 1u);
  EXPECT_FALSE(Probe::flushing(instance)) << "the flush of no context completed with an error";
}

TEST_F(DrawingSurfaceTest, ARefusedImageIsAnEmptyImage) {
  browser::Options options;
  options.refuse_image = true;
  Start(options);
  const PP_Instance element = Embed(10, 10);
  VormalinInstance& instance = Instance(element);
  EXPECT_TRUE(Probe::image(instance)->is_null());
  EXPECT_EQ(Post(element, Seeds(1)).size(), 1u);
  EXPECT_EQ(page().flushes_started(), 1) << "paints and flushes all the same";
  const int binds = page().binds();
  // The size is unchanged, which in MovesAndClipsKeepTheSurface keeps the surface; here the null
  // image makes the difference.
  Resize(element, 10, 10);
  EXPECT_EQ(page().binds(), binds + 1) << "the next view change rebuilds";
}

TEST_F(DrawingSurfaceTest, WithoutGraphicsTheFlushStillCompletes) {
  browser::Options options;
  options.missing_interfaces = {"PPB_Graphics2D;1.0"};
  Start(options);
  const PP_Instance element = Embed(10, 10);
  EXPECT_EQ(Post(element, Seeds(1)).size(), 1u);
  // A flag left set would hold back the flushes of later paints, as OneFlushInFlight shows.
  EXPECT_FALSE(Probe::flushing(Instance(element)));
}

TEST_F(DrawingSurfaceTest, ANewImageIsNotCleared) {
  browser::Options options;
  options.uncleared_image_byte = 0xAB;
  Start(options);
  const PP_Instance element = Embed(10, 10);
  // Four bands of 2 rows: rows 8 and 9 belong to none.
  Post(element, PaintCommand(1, 6, 4, {}, {}, {}, {}));
  const browser::Picture shown = page().Screen(element);
  // Row 7 is the last row of the last band. 0.3 * 254 = 76.2 truncates to 0x4C, and 0.7 * 254 =
  // 177.8 to 0xB1.
  EXPECT_EQ(shown.Pixel(3, 7), 0xFF4CB100u) << "rendered: (0.3, 0.7, 0)";
  // With h = 10 / 4 = 2 the bands end before row 8, so the fill byte shows in all four channels,
  // alpha included.
  EXPECT_EQ(shown.Pixel(3, 8), 0xABABABABu) << "what the new image held";
}

}  // namespace
}  // namespace vormalin
