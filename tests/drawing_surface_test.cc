// The drawing surface: a context and an image that follow the element's size, and flushes with at
// most one in flight.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/page_fixture.h"

namespace vormalin {
namespace {

using Probe = InstanceProbe;
using Texts = std::vector<std::string>;

const char kFatal[] = "[FATAL] Couldn't bind the device context.\n";

// A paint with no steps, so the picture is the bare coordinate seeds. Two calls with different
// variations draw the same pixels at the same size; only the variation differs.
std::string Seeds(int32_t variation) { return PaintCommand(variation, 6, 2, {}, {}, {}, {}); }

class DrawingSurfaceTest : public PageTest {
 protected:
  // Starts a browser whose flush completions wait for CompleteFlushes.
  void StartHoldingFlushes() {
    browser::Options options;
    // The option goes in through Start, so a test calls this before it embeds an element.
    options.hold_flushes = true;
    Start(options);
  }
  // Delivery alone does not run the completion; the main loop does. A completion may start the
  // flush of a waiting picture, and that one is held again, so such a test needs a second call.
  void CompleteFlushes() {
    page().DeliverHeldFlushes();
    page().RunUntilIdle();
  }
};

TEST_F(DrawingSurfaceTest, MovesAndClipsKeepTheSurface) {
  const PP_Instance element = Embed(20, 10);
  VormalinInstance& instance = Instance(element);
  // The resource ids are noted before the view changes: equal ids afterwards, together with a
  // single bind, show that nothing was rebuilt, which equal sizes alone would not.
  const PP_Resource context = Probe::graphics(instance)->pp_resource();
  const PP_Resource image = Probe::image(instance)->pp_resource();
  page().ChangeView(element, PP_MakeRectFromXYWH(7, 9, 20, 10));
  page().ChangeView(element, PP_MakeRectFromXYWH(7, 9, 20, 10), PP_MakeRectFromXYWH(0, 0, 3, 3));
  EXPECT_EQ(Probe::graphics(instance)->pp_resource(), context);
  EXPECT_EQ(Probe::image(instance)->pp_resource(), image);
  EXPECT_EQ(page().binds(), 1);
}

// An element that has only ever been 0 x 0 has no context or image object at all, unlike one
// resized to nothing, which holds null ones. A paint must cope with both and still send its one
// reply.
TEST_F(DrawingSurfaceTest, NothingBeforeTheFirstNonEmptySize) {
  const PP_Instance element = Embed(0, 0);
  VormalinInstance& instance = Instance(element);
  EXPECT_EQ(Probe::graphics(instance), nullptr);
  EXPECT_EQ(Probe::image(instance), nullptr);
  EXPECT_EQ(Post(element, Seeds(1)).size(), 1u);
  EXPECT_EQ(page().flushes_started(), 0);
}

TEST_F(DrawingSurfaceTest, AResizeGivesANewSurfaceThatShowsNothingNewUntilThePaint) {
  const PP_Instance element = Embed(20, 10);
  Post(element, Seeds(1));
  const browser::Picture before = page().Screen(element);
  // Guards the comparison after the resize, which would also hold between two empty pictures.
  ASSERT_EQ(before.width, 20);
  Resize(element, 30, 15);
  VormalinInstance& instance = Instance(element);
  EXPECT_EQ(Probe::graphics(instance)->size(), pp::Size(30, 15));
  EXPECT_EQ(Probe::image(instance)->size(), pp::Size(30, 15));
  EXPECT_EQ(page().Screen(element).bgra, before.bgra);
  EXPECT_EQ(page().live_resources(), 2) << "the old context and image are gone";
  Post(element, Seeds(2));
  EXPECT_EQ(page().Screen(element).width, 30);
  // Column 15 of 30 gives the red seed 0.5, and 0.5 * 254 = 127 = 0x7F. Row 0 makes green 0, and
  // the top byte is the opaque alpha. At the old width of 20 the same column would give 0.75, so
  // this also shows that the new size is used.
  EXPECT_EQ(page().Screen(element).Pixel(15, 0), 0xFF7F0000u) << "red = 0.5 * 254";
}

TEST_F(DrawingSurfaceTest, AResizeToNothingRebuildsAtNothing) {
  const PP_Instance element = Embed(20, 10);
  Resize(element, 0, 0);
  VormalinInstance& instance = Instance(element);
  // The wrapper object exists but holds no resource, so a test of the pointer alone does not tell
  // whether there is a context to draw on.
  ASSERT_NE(Probe::graphics(instance), nullptr);
  EXPECT_TRUE(Probe::graphics(instance)->is_null());
  EXPECT_EQ(Probe::image(instance)->size(), pp::Size(0, 0));
  EXPECT_EQ(Post(element, Seeds(3)).size(), 1u) << "paints into nothing and still answers";
}

// Follows flushing_ and paint_pending_ through a whole cycle: the first paint flushes, the next
// two only mark the picture as waiting, and the completion starts a single flush for both. Since
// the mark is a flag and not a count, picture 3 simply replaces picture 2 in the image.
TEST_F(DrawingSurfaceTest, OneFlushInFlight) {
  StartHoldingFlushes();
  const PP_Instance element = Embed(10, 10);
  VormalinInstance& instance = Instance(element);
  Post(element, Seeds(1));
  EXPECT_TRUE(Probe::flushing(instance));
  Post(element, Seeds(2));
  Post(element, Seeds(3));
  EXPECT_EQ(page().flushes_started(), 1) << "later paints wait for the completion";
  EXPECT_TRUE(Probe::paint_pending(instance));
  EXPECT_EQ(page().Screen(element).width, 0) << "nothing on screen before the completion";

  // Delivered by hand rather than through CompleteFlushes, so that the count shows exactly one
  // flush was held.
  EXPECT_EQ(page().DeliverHeldFlushes(), 1);
  page().RunUntilIdle();
  EXPECT_EQ(page().flushes_started(), 2) << "the completion flushes the waiting picture once";
  EXPECT_TRUE(Probe::flushing(instance));
  EXPECT_FALSE(Probe::paint_pending(instance));
  EXPECT_EQ(page().Screen(element).width, 10);

  CompleteFlushes();
  EXPECT_FALSE(Probe::flushing(instance));
  EXPECT_EQ(page().flushes_started(), 2) << "nothing waited: nothing more to flush";
  // With both flags down again, a paint flushes at once instead of waiting.
  Post(element, Seeds(4));
  EXPECT_EQ(page().flushes_started(), 3);
  CompleteFlushes();
}

// The resize releases the context while its flush is in flight, but the completion still arrives,
// with an abort. It must be handled like any other: flushing_ stays true until then, so a
// completion ignored for its error would leave the second picture waiting for good.
TEST_F(DrawingSurfaceTest, AFlushOfAReleasedContextFlushesTheCurrentOne) {
  StartHoldingFlushes();
  const PP_Instance element = Embed(10, 10);
  VormalinInstance& instance = Instance(element);
  Post(element, Seeds(1));
  Resize(element, 12, 12);
  EXPECT_TRUE(Probe::flushing(instance)) << "a resize leaves the flag alone";
  Post(element, Seeds(2));
  EXPECT_EQ(page().flushes_started(), 1) << "the new context waits for the old completion";
  CompleteFlushes();
  EXPECT_EQ(page().flushes_started(), 2) << "the aborted completion flushed the new context";
  EXPECT_TRUE(Probe::flushing(instance));
  EXPECT_EQ(page().Screen(element).width, 0) << "the released context showed nothing";
  CompleteFlushes();
  EXPECT_FALSE(Probe::flushing(instance));
  EXPECT_EQ(page().Screen(element).width, 12);
}

// Here the waiting picture was drawn into the image that the resize replaces. Were paint_pending_
// to survive, the late completion would flush a new image that no paint has filled.
TEST_F(DrawingSurfaceTest, AResizeDropsTheWaitingPicture) {
  StartHoldingFlushes();
  const PP_Instance element = Embed(10, 10);
  VormalinInstance& instance = Instance(element);
  Post(element, Seeds(1));
  Post(element, Seeds(2));
  Resize(element, 12, 12);
  EXPECT_FALSE(Probe::paint_pending(instance)) << "its picture went with the old image";
  CompleteFlushes();
  EXPECT_EQ(page().flushes_started(), 1) << "the new, unpainted image is not flushed";
  EXPECT_FALSE(Probe::flushing(instance));
}

// Paints posted back to back, as a page that posts faster than the screen refreshes: the screen
// ends on the last one, and a click names it.
struct BackToBack {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  bool hold_flushes;
  // '0' to '2' post picture k without running the main loop, 'i' runs it until idle, 'd' delivers
  // the held flushes and runs it, 'r' resizes to 12 x 12.
  const char* steps;
  // Also the second digit of the variation that the click must report: '2' stands for variation
  // 12.
  char last;             // the picture that must end on screen
  int32_t side;          // its size
  // Counts only the flushes of the steps; the one that draws the reference picture is subtracted.
  int flushes;           // flushes started by the end
};

// GoogleTest finds this by argument lookup and shows the steps when a case fails, in place of the
// raw bytes of the struct.
void PrintTo(const BackToBack& c, std::ostream* out) { *out << c.steps; }

class BackToBackTest : public DrawingSurfaceTest,
                       public ::testing::WithParamInterface<BackToBack> {
 protected:
  // Picture k: the seeds, their complement, their sine; variation 10 + k.
  static std::string Picture(char k) {
    // The three pictures differ in their pixels as well as in their variation, so a stale picture
    // on screen cannot pass for the last one.
    switch (k) {
      case '0': return PaintCommand(10, 6, 2, {}, {}, {}, {});
      case '1': return PaintCommand(11, 6, 2, {8}, {0}, {0}, {0});
      default: return PaintCommand(12, 6, 2, {6}, {0}, {0}, {0});
    }
  }
  // Picture k drawn alone on an element of its own.
  browser::Picture Reference(char k, int32_t side) {
    const PP_Instance element = Embed(side, side);
    Post(element, Picture(k));
    CompleteFlushes();
    const browser::Picture shown = page().Screen(element);
    page().Destroy(element);
    return shown;
  }
};

TEST_P(BackToBackTest, TheLastPictureEndsOnScreen) {
  const BackToBack& c = GetParam();
  browser::Options options;
  options.hold_flushes = c.hold_flushes;
  Start(options);
  // Drawn before the flush count is taken, so that its own flush stays out of the tally.
  const browser::Picture expected = Reference(c.last, c.side);
  ASSERT_EQ(expected.width, c.side);
  const int flushes_before = page().flushes_started();
  const PP_Instance element = Embed(10, 10);
  int paints = 0;
  for (const char* step = c.steps; *step; ++step) {
    switch (*step) {
      case 'i': page().RunUntilIdle(); break;
      case 'd': CompleteFlushes(); break;
      case 'r': page().ChangeView(element, PP_MakeRectFromXYWH(0, 0, 12, 12)); break;
      // Any other character is a picture digit; each one posted owes the page one reply.
      default: page().PostString(element, Picture(*step)); ++paints;
    }
  }
  // Delivering a completion can start the flush of a waiting picture, which is then held too, so
  // delivery repeats until nothing is left.
  page().RunUntilIdle();
  while (page().DeliverHeldFlushes() > 0) page().RunUntilIdle();
  // Taking the replies here also empties the queue, so the check after the click sees the click
  // message alone.
  EXPECT_EQ(page().TakeMessages(element).size(), static_cast<size_t>(paints)) << "one reply each";
  EXPECT_EQ(page().flushes_started() - flushes_before, c.flushes);
  const browser::Picture shown = page().Screen(element);
  EXPECT_EQ(shown.width, expected.width);
  // Comparing inside EXPECT_TRUE keeps a failure from printing every byte of both pictures.
  EXPECT_TRUE(shown.bgra == expected.bgra) << "not the last picture";
  EXPECT_TRUE(page().SendMouse(element, PP_INPUTEVENT_TYPE_MOUSEUP));
  EXPECT_EQ(page().TakeMessages(element),
            (Texts{"{\"message\": \"click\",\"variation\": 1" + std::string(1, c.last) + "}"}));
}

// The first picture flushes at once and those posted during that flush share one more, hence 2 for
// both "01" and "012". In "0i12" the loop finishes picture 0 first, so 1 flushes on its own and 2
// waits, which makes 3. In "01ir2d" the resize drops waiting picture 1, and the late completion
// then flushes picture 2, which makes 2.
INSTANTIATE_TEST_SUITE_P(
    Paints, BackToBackTest,
    ::testing::Values(BackToBack{"Two", false, "01", '1', 10, 2},
                      BackToBack{"Three", false, "012", '2', 10, 2},
                      BackToBack{"ThreeAfterALoop", false, "0i12", '2', 10, 3},
                      BackToBack{"HeldThree", true, "012", '2', 10, 2},
                      BackToBack{"HeldOneByOne", true, "0i1i2d", '2', 10, 2},
                      BackToBack{"HeldWithAResizeBetween", true, "0r12", '2', 12, 2},
                      BackToBack{"HeldResizeThenLateCompletion", true, "01ir2d", '2', 12, 2},
                      BackToBack{"ResizeBetween", false, "0r12", '2', 12, 2}),
    [](const ::testing::TestParamInfo<BackToBack>& info) { return info.param.name; });

TEST_F(DrawingSurfaceTest, ALateCompletionDoesNotTouchADestroyedInstance) {
  StartHoldingFlushes();
  const PP_Instance gone = page().Embed();
  page().ChangeView(gone, PP_MakeRectFromXYWH(0, 0, 8, 8));
  page().PostString(gone, Seeds(1));
  page().Destroy(gone);
  // A new instance is likely to be allocated where the old one was.
  const PP_Instance element = Embed(8, 8);
  // Set by hand as a tripwire: this instance has no flush of its own, so if the old completion
  // reached it through a reused address, the flag would fall.
  Probe::flushing(Instance(element)) = true;
  EXPECT_EQ(page().DeliverHeldFlushes(), 1);
  // One task ran, so the completion did enter the loop and the check below is not passing for want
  // of a callback.
  EXPECT_EQ(page().RunUntilIdle(), 1);
  EXPECT_TRUE(Probe::flushing(Instance(element))) << "the completion was not the new one's";
  // Put back because no flush is in flight that would ever clear it.
  Probe::flushing(Instance(element)) = false;
}

TEST_F(DrawingSurfaceTest, AFailedBindIsReportedOncePerRebuild) {
  browser::Options options;
  options.fail_bind = true;
  Start(options);
  ::testing::internal::CaptureStdout();
  const PP_Instance element = Embed(10, 10);
  Resize(element, 10, 10);  // same size: no retry
  // Two view changes but one line: the context that failed to bind is kept with its size, so the
  // second change finds nothing to rebuild.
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
  // The image takes its size from the context, not from the element, so no context means an empty
  // image even at 10 x 10.
  EXPECT_EQ(Probe::image(instance)->size(), pp::Size(0, 0));
  const int binds = page().binds();
  Resize(element, 10, 10);
  EXPECT_EQ(page().binds(), binds + 1) << "rebuilt although the size is the same";
  EXPECT_EQ(Post(element, Seeds(1)).size(), 1u);
  EXPECT_FALSE(Probe::flushing(instance)) << "the flush of no context completed with an error";
}

// The context is real and only the image is null. The paint has no pixels to fill, yet it replies
// and starts a flush, and the next view change rebuilds even at an unchanged size.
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
  Resize(element, 10, 10);
  EXPECT_EQ(page().binds(), binds + 1) << "the next view change rebuilds";
}

// With the interface missing, the completion must still come back. A flushing_ left true would
// make each later paint wait for a completion that never arrives.
TEST_F(DrawingSurfaceTest, WithoutGraphicsTheFlushStillCompletes) {
  browser::Options options;
  options.missing_interfaces = {"PPB_Graphics2D;1.0"};
  Start(options);
  const PP_Instance element = Embed(10, 10);
  EXPECT_EQ(Post(element, Seeds(1)).size(), 1u);
  EXPECT_FALSE(Probe::flushing(Instance(element)));
}

TEST_F(DrawingSurfaceTest, ANewImageIsNotCleared) {
  browser::Options options;
  // Fills new images with a recognisable byte, so that pixels no worker wrote can be told from
  // rendered black.
  options.uncleared_image_byte = 0xAB;
  Start(options);
  const PP_Instance element = Embed(10, 10);
  // Four bands of 2 rows: rows 8 and 9 belong to none.
  Post(element, PaintCommand(1, 6, 4, {}, {}, {}, {}));
  const browser::Picture shown = page().Screen(element);
  // Row 7 is the last row of the last band. The seeds are 3 / 10 and 7 / 10; 0.3 * 254 = 76.2 and
  // 0.7 * 254 = 177.8 are cut to 76 = 0x4C and 177 = 0xB1.
  EXPECT_EQ(shown.Pixel(3, 7), 0xFF4CB100u) << "rendered: (0.3, 0.7, 0)";
  EXPECT_EQ(shown.Pixel(3, 8), 0xABABABABu) << "what the new image held";
}

}  // namespace
}  // namespace vormalin
