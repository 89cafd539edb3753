// What an element shows through paints and flushes: always the pixels of its context's last
// completed flush, whatever was painted, clipped, padded or held since.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "ppapi/c/pp_errors.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/module.h"
#include "test_module.h"

namespace platform_test {
namespace {

constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 12;
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// The extreme values go into positions and rectangles, where adding a width or an offset in 32
// bits would overflow.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// One paint of a test image: image `image` of the case's list, its origin at (x, y) of the
// context, only its part inside `src` when has_src.
struct PaintSpec {
  // This is an index into the case's list and into images_ alike, so the images must be added in
  // the order of the list.
  int image;
  int32_t x, y;
  bool has_src = false;
  PP_Rect src{};
};

PaintSpec Whole(int image, int32_t x = 0, int32_t y = 0) { return PaintSpec{image, x, y}; }
// (x, y) places the image's origin, not the corner of the part. Part(0, 0, 0, 10, 8, 6, 4)
// therefore lands at (10, 8) of the context, not at (0, 0).
PaintSpec Part(int image, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  return PaintSpec{image, x, y, true, PP_MakeRectFromXYWH(sx, sy, sw, sh)};
}

using Flushes = std::vector<std::vector<PaintSpec>>;

struct ImageSpec {
  int32_t width, height;
};

// Every pixel of every test image differs: the image's number, its row and column.
uint32_t ImageWord(int image, int32_t x, int32_t y) {
  // The column takes the low 10 bits, the row the next 10 and the image's number the bits from 20
  // up, so rows and columns must stay below 1024. ImageWord(1, 5, 4) is 0x80101005. The top bit is
  // always set, so no image pixel equals the 0 of an unpainted one.
  return 0x80000000u | static_cast<uint32_t>(image) << 20 | static_cast<uint32_t>(y) << 10 |
         static_cast<uint32_t>(x);
}

// What the element should show, worked out pixel by pixel from the image's side.
class Expected {
 public:
  // A context starts as all zeros, and whatever no paint has reached is expected to stay so.
  Expected() : words_(kWidth * kHeight, 0) {}
  void Paint(const PaintSpec& paint, const ImageSpec& image) {
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        // The right and bottom ends are added in 64 bits: a part at kMax - 1 with width kMax would
        // overflow 32 bits. A width of zero or less puts the end at or before the start, so no
        // pixel passes.
        if (paint.has_src && !(x >= paint.src.point.x && y >= paint.src.point.y &&
                               int64_t{x} < int64_t{paint.src.point.x} + paint.src.size.width &&
                               int64_t{y} < int64_t{paint.src.point.y} + paint.src.size.height))
          continue;
        // The target is also worked out in 64 bits, for images placed at kMax. Pixels beyond an
        // edge are dropped one by one: with an origin of (-3, -2), image pixel (3, 2) is the first
        // to land, at (0, 0).
        const int64_t to_x = int64_t{paint.x} + x, to_y = int64_t{paint.y} + y;
        if (to_x >= 0 && to_x < kWidth && to_y >= 0 && to_y < kHeight)
          words_[to_y * kWidth + to_x] = ImageWord(paint.image, x, y);
      }
    }
  }
  const std::vector<uint32_t>& words() const { return words_; }

 private:
  std::vector<uint32_t> words_;
};

// Reading through Pixel leaves out the layout of the rows in memory. A picture of no size gives an
// empty list, which is what the tests expect before the first completed flush.
std::vector<uint32_t> Words(const browser::Picture& picture) {
  std::vector<uint32_t> words;
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) words.push_back(picture.Pixel(x, y));
  return words;
}

// user_data points to a local variable of the caller, which must stay alive until the completion
// has run.
void RecordResult(void* user_data, int32_t result) { *static_cast<int32_t*>(user_data) = result; }

class PaintFixture : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  void Start(int32_t row_padding = 0) {
    browser::Options options;
    // Completions wait until they are released by hand, which lets a test look at the element
    // while a flush is in flight.
    options.hold_flushes = true;
    options.image_row_padding = row_padding;
    browser_ = std::make_unique<browser::Browser>(options);
    ASSERT_EQ(browser_->LoadModule(), PP_OK);
    element_ = browser_->Embed();
    // The module has to be loaded and the element embedded before this lookup can find an
    // instance. The images and the contexts are created on that instance.
    instance_ = pp::Module::Get()->InstanceForPPInstance(element_);
    graphics_ = pp::Graphics2D(instance_, pp::Size(kWidth, kHeight), false);
    ASSERT_TRUE(instance_->BindGraphics(graphics_));
  }

  void AddImage(const ImageSpec& spec) {
    // The image's place in the list becomes its number in the pixel words. The memory is asked for
    // uncleared, since the loop writes every pixel; going through GetAddr32 keeps this right when
    // rows are padded.
    const int number = static_cast<int>(images_.size());
    images_.emplace_back(instance_, PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                         pp::Size(spec.width, spec.height), false);
    pp::ImageData& image = images_.back();
    for (int32_t y = 0; y < spec.height; ++y)
      for (int32_t x = 0; x < spec.width; ++x)
        *image.GetAddr32(pp::Point(x, y)) = ImageWord(number, x, y);
  }

  // This only queues the paint on the context; the element shows nothing of it until a flush
  // completes. The two overloads are used as they are, so a paint without a part is tested as
  // such.
  void Paint(pp::Graphics2D& graphics, const PaintSpec& paint) {
    if (paint.has_src)
      graphics.PaintImageData(images_[paint.image], pp::Point(paint.x, paint.y),
                              pp::Rect(paint.src));
    else
      graphics.PaintImageData(images_[paint.image], pp::Point(paint.x, paint.y));
  }

  // Flushes and answers the completion's result once delivered.
  int32_t FlushAndComplete(pp::Graphics2D& graphics) {
    // PP_OK is 0 and errors are negative, so a 1 left at the end means that the callback did not
    // run.
    int32_t result = 1;
    EXPECT_EQ(graphics.Flush(pp::CompletionCallback(&RecordResult, &result)),
              PP_OK_COMPLETIONPENDING);
    Complete();
    return result;
  }

  void Complete() {
    // Releasing the held flushes comes first; running the loop then carries out their completions.
    browser_->DeliverHeldFlushes();
    browser_->RunUntilIdle();
  }

  std::vector<uint32_t> Shown() const { return Words(browser_->Screen(element_)); }

  // Members are destroyed in reverse order, so the images and the context are released while the
  // browser still exists.
  std::unique_ptr<browser::Browser> browser_;
  PP_Instance element_ = 0;
  pp::Instance* instance_ = nullptr;
  pp::Graphics2D graphics_;
  std::vector<pp::ImageData> images_;
};

struct SequenceCase {
  const char* name;
  std::vector<ImageSpec> images;
  Flushes flushes;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// Flushes of partial paints at random places, so that each buffer of a double-buffered context
// falls behind by a different part.
SequenceCase RandomPartialPaints() {
  // The fixed seed repeats the sequence from run to run, so a failure can be run again. Paints use
  // images 1 to 3 only; the full-size image 0 is never drawn, so unpainted areas stay in play.
  SequenceCase c{"RandomPartialPaints", {{kWidth, kHeight}, {5, 4}, {9, 7}, {3, 11}}, {}};
  std::mt19937 random(20261230);
  for (int flush = 0; flush < 40; ++flush) {
    std::vector<PaintSpec> paints;
    // Zero to two paints, so some flushes are empty.
    const int count = static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) {
      const int image = 1 + static_cast<int>(random() % 3);
      // The cast comes before the subtraction, as the generator's values are unsigned. x runs from
      // -4 to 15 and y from -4 to 11, so images hang over all four edges.
      const int32_t x = static_cast<int32_t>(random() % 20) - 4;
      const int32_t y = static_cast<int32_t>(random() % 16) - 4;
      if (random() % 2)
        paints.push_back(Whole(image, x, y));
      else
        paints.push_back(Part(image, x, y, static_cast<int32_t>(random() % 4) - 1,
                              static_cast<int32_t>(random() % 4) - 1,
                              static_cast<int32_t>(random() % 8),
                              static_cast<int32_t>(random() % 8)));
    }
    c.flushes.push_back(paints);
  }
  return c;
}

// The clipping cases can be worked by hand. Whole(1, 12, 9) shows 16 - 12 = 4 columns and 12 - 9 =
// 3 rows of the 9 by 7 image. Part(1, 2, 2, -3, -3, 5, 5) covers columns -3 to 1, of which 0 and 1
// exist, and they land on 2 and 3. The case with nothing inside paints image 0 first, so a stray
// pixel would spoil a known picture.
const SequenceCase kSequences[] = {
    {"WholeThenPartsThenWhole",
     {{kWidth, kHeight}, {9, 7}, {kWidth, kHeight}},
     {{Whole(0)}, {Whole(1, 3, 2)}, {Part(0, 0, 0, 10, 8, 6, 4)}, {Whole(1, 7, 5)}, {Whole(2)}}},
    {"AnEmptyFlushShowsWhatTheContextHolds",
     {{kWidth, kHeight}, {9, 7}},
     {{Whole(0)}, {}, {Whole(1, 2, 2)}, {}, {}}},
    {"LaterPaintsOfOneFlushWin",
     {{kWidth, kHeight}, {9, 7}, {5, 4}},
     {{Whole(1, 1, 1), Whole(0), Whole(2, 4, 4), Whole(1, 6, 3)},
      {Whole(2, 1, 1), Whole(2, 1, 1)}}},
    {"ClippedAtEveryEdge",
     {{kWidth, kHeight}, {9, 7}},
     {{Whole(1, -3, -2), Whole(1, 12, 9)},
      {Whole(1, -5, 8), Whole(1, 11, -4)},
      {Part(1, 2, 2, -3, -3, 5, 5), Part(1, 6, 0, 4, 2, 100, 100)}}},
    {"NothingOutsideTheContextOrTheImage",
     {{kWidth, kHeight}, {9, 7}},
     {{Whole(0)},
      {Whole(1, kWidth, 0), Whole(1, 0, kHeight), Whole(1, -9, 0), Whole(1, kMin, kMin),
       Whole(1, kMax, kMax), Part(1, 0, 0, 9, 0, 4, 4), Part(1, 0, 0, 2, 2, -3, 4),
       Part(1, 0, 0, 2, 2, 0, 4), Part(1, 0, 0, kMax - 1, kMax - 1, kMax, kMax),
       Part(1, 0, 0, kMin, kMin, kMax, kMax)}}},
    RandomPartialPaints(),
};

class PaintSequenceTest : public PaintFixture,
                          public ::testing::WithParamInterface<std::tuple<SequenceCase, int32_t>> {
};

TEST_P(PaintSequenceTest, ShowsEachCompletedFlushAndNothingBefore) {
  const SequenceCase& c = std::get<0>(GetParam());
  // Start comes before AddImage, because the images are created on the instance that it sets up.
  Start(std::get<1>(GetParam()));
  for (const ImageSpec& image : c.images) AddImage(image);
  Expected expected;
  std::vector<uint32_t> shown;  // nothing before the first completion
  for (size_t f = 0; f < c.flushes.size(); ++f) {
    for (const PaintSpec& paint : c.flushes[f]) {
      Paint(graphics_, paint);
      expected.Paint(paint, c.images[paint.image]);
    }
    int32_t result = 1;
    ASSERT_EQ(graphics_.Flush(pp::CompletionCallback(&RecordResult, &result)),
              PP_OK_COMPLETIONPENDING);
    // The loop runs while the flush is still held, so a browser that showed the paint early would
    // be caught. The comparison uses the previous picture, although expected already holds the new
    // one.
    browser_->RunUntilIdle();
    EXPECT_EQ(Shown(), shown) << "flush " << f << " showed before its completion";
    Complete();
    ASSERT_EQ(result, PP_OK);
    // Only now does the new picture become the one that the next round must still see before its
    // own completion.
    shown = expected.words();
    ASSERT_EQ(Shown(), shown) << "after flush " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PaintSequenceTest,
    ::testing::Combine(::testing::ValuesIn(kSequences), ::testing::Values(0, 12)),
    [](const ::testing::TestParamInfo<std::tuple<SequenceCase, int32_t>>& info) {
      return std::string(std::get<0>(info.param).name) + "_Padding" +
             std::to_string(std::get<1>(info.param));
    });

TEST_F(PaintFixture, WhatChangesAfterAFlushWaitsForTheNext) {
  Start();
  AddImage({kWidth, kHeight});
  AddImage({9, 7});
  Expected first;
  first.Paint(Whole(0), {kWidth, kHeight});
  Paint(graphics_, Whole(0));
  int32_t result = 1;
  ASSERT_EQ(graphics_.Flush(pp::CompletionCallback(&RecordResult, &result)),
            PP_OK_COMPLETIONPENDING);
  // While the flush is in flight: a new paint, and the flushed image itself written over.
  Paint(graphics_, Whole(1, 4, 4));
  *images_[0].GetAddr32(pp::Point(0, 0)) = 0x12345678u;
  *images_[0].GetAddr32(pp::Point(15, 11)) = 0x12345678u;
  Complete();
  EXPECT_EQ(result, PP_OK);
  EXPECT_EQ(Shown(), first.words()) << "the pixels as they were when the flush began";

  // Only the queued paint is added. It covers columns 4 to 12 and rows 4 to 10, so the overwritten
  // pixels (0, 0) and (15, 11) lie outside it and would show 0x12345678 if the image were read
  // again.
  Expected second = first;
  second.Paint(Whole(1, 4, 4), {9, 7});
  EXPECT_EQ(FlushAndComplete(graphics_), PP_OK);
  EXPECT_EQ(Shown(), second.words()) << "the queued paint, not the image's later pixels";
}

TEST_F(PaintFixture, AReleasedContextsFlushIsAbortedAndThePictureStays) {
  Start();
  AddImage({kWidth, kHeight});
  AddImage({9, 7});
  Paint(graphics_, Whole(0));
  ASSERT_EQ(FlushAndComplete(graphics_), PP_OK);
  Expected before;
  before.Paint(Whole(0), {kWidth, kHeight});

  // A resize as a module makes it: the old context's flush still in flight, a new context bound
  // and the old one let go.
  Paint(graphics_, Whole(1));
  int32_t result = 1;
  ASSERT_EQ(graphics_.Flush(pp::CompletionCallback(&RecordResult, &result)),
            PP_OK_COMPLETIONPENDING);
  pp::Graphics2D resized(instance_, pp::Size(5, 4), false);
  ASSERT_TRUE(instance_->BindGraphics(resized));
  // Assigning an empty object drops the last reference to the old context. This has to happen
  // before Complete, so that the flush is still in flight when its context goes.
  graphics_ = pp::Graphics2D();
  Complete();
  EXPECT_EQ(result, PP_ERROR_ABORTED);
  EXPECT_EQ(Shown(), before.words()) << "the last completed flush, of a context now gone";
  EXPECT_EQ(browser_->live_resources(), 3) << "the new context and the two images";

  // The origin at (-1, -1) moves the image up and left by one, so context pixel (0, 0) shows image
  // pixel (1, 1) and (4, 3) shows (5, 4).
  resized.PaintImageData(images_[1], pp::Point(-1, -1));
  ASSERT_EQ(FlushAndComplete(resized), PP_OK);
  const browser::Picture shown = browser_->Screen(element_);
  ASSERT_EQ(shown.width, 5);
  ASSERT_EQ(shown.height, 4);
  EXPECT_EQ(shown.Pixel(0, 0), ImageWord(1, 1, 1));
  EXPECT_EQ(shown.Pixel(4, 3), ImageWord(1, 5, 4));
}

TEST_F(PaintFixture, AnElementKeepsItsPictureWhileItsOldContextPaintsOn) {
  Start();
  AddImage({kWidth, kHeight});
  AddImage({9, 7});
  AddImage({5, 4});
  Paint(graphics_, Whole(0));
  ASSERT_EQ(FlushAndComplete(graphics_), PP_OK);
  Expected old_context;
  old_context.Paint(Whole(0), {kWidth, kHeight});
  // A copy of the pixels is taken now, to be held against the screen while the old context goes on
  // flushing.
  const std::vector<uint32_t> first = Shown();
  ASSERT_EQ(first, old_context.words());

  pp::Graphics2D other(instance_, pp::Size(kWidth, kHeight), false);
  ASSERT_TRUE(instance_->BindGraphics(other));
  // The unbound context goes on flushing: each of its buffers in turn, were it to reuse them.
  for (const PaintSpec& paint : {Whole(1, 2, 2), Whole(2, 9, 1), Whole(1, 0, 5)}) {
    Paint(graphics_, paint);
    // The expected picture of the unbound context is kept up to date, though the element must not
    // show it yet.
    old_context.Paint(paint, paint.image == 1 ? ImageSpec{9, 7} : ImageSpec{5, 4});
    ASSERT_EQ(FlushAndComplete(graphics_), PP_OK);
    EXPECT_EQ(Shown(), first) << "a context the element no longer shows";
  }

  ASSERT_TRUE(instance_->BindGraphics(graphics_));
  EXPECT_EQ(Shown(), first) << "binding alone shows nothing new";
  // This flush has no new paints. It still shows everything, because a context keeps what earlier
  // flushes put into it.
  ASSERT_EQ(FlushAndComplete(graphics_), PP_OK);
  EXPECT_EQ(Shown(), old_context.words()) << "everything the context took while unbound";
}

struct NewImageCase {
  const char* name;
  // The browser fills memory with this byte where the module did not ask for zeros; held is the
  // byte that must then be found in the image.
  uint8_t uncleared_byte;
  bool init_to_zero;
  uint8_t held;
};

class NewImageTest : public PaintFixture, public ::testing::WithParamInterface<NewImageCase> {};

TEST_P(NewImageTest, HoldsZerosOrTheUnclearedByte) {
  browser::Options options;
  options.uncleared_image_byte = GetParam().uncleared_byte;
  options.image_row_padding = 8;
  // The test makes its own browser instead of calling Start, since these options differ and
  // neither a context nor a flush is needed.
  browser::Browser b(options);
  ASSERT_EQ(b.LoadModule(), PP_OK);
  pp::Instance* instance = pp::Module::Get()->InstanceForPPInstance(b.Embed());
  pp::ImageData image(instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(300, 200),
                      GetParam().init_to_zero);
  ASSERT_FALSE(image.is_null());
  // The size is the stride times the 200 rows, so the padding after each row must hold the
  // expected byte too.
  const std::vector<uint8_t> expected(static_cast<size_t>(image.stride()) * 200, GetParam().held);
  EXPECT_EQ(std::memcmp(image.data(), expected.data(), expected.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Images, NewImageTest,
                         ::testing::Values(NewImageCase{"ClearedOnRequest", 0xAB, true, 0},
                                           NewImageCase{"Uncleared", 0xAB, false, 0xAB},
                                           NewImageCase{"UnclearedZeros", 0, false, 0}),
                         [](const ::testing::TestParamInfo<NewImageCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace platform_test
