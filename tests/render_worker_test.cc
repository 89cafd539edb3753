// The render worker on plain pixel buffers: the worked pixels of each kind, the channel rule, the
// precision rule, bands, the stop flag, an independent reference, and golden pictures that both
// processors must reproduce byte for byte.
#include "src/render_worker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/render_fixture.h"

namespace vormalin {
namespace {

float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// --- Worked pixels of a 100 x 50 image.

struct PixelCase {
  const char* name;
  Formula formula;
  int32_t x, y;
  uint8_t red, green, blue;
};

class WorkedPixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(WorkedPixelTest, GivesTheColourInBlueGreenRedAlphaOrder) {
  const PixelCase& c = GetParam();
  Canvas canvas(100, 50);
  RenderWhole(canvas, c.formula);
  const uint8_t* bytes = canvas.PixelBytes(c.x, c.y);
  EXPECT_EQ(bytes[0], c.blue);
  EXPECT_EQ(bytes[1], c.green);
  EXPECT_EQ(bytes[2], c.red);
  EXPECT_EQ(bytes[3], 255);
}

// clang-format off
const PixelCase kWorkedPixels[] = {
    {"EmptyFormulaShowsTheSeed", {1, {}}, 25, 10, 63, 50, 0},
    {"OnlyStepWritesRegister1", {2, {{8, 0, 0, 1}}}, 25, 10, 63, 50, 0},
    {"Complement", {1, {{8, 0, 0, 0}}}, 25, 10, 190, 203, 254},
    {"ComplementAtTheOriginIs254Not255", {1, {{8, 0, 0, 0}}}, 0, 0, 254, 254, 254},
    {"ComplementIgnoresItsControl", {1, {{8, 0, 1000, 0}}}, 25, 10, 190, 203, 254},
    {"RotateOntoItself", {1, {{3, 0, 0, 0}}}, 25, 10, 50, 0, 50},
    {"RotateFromAnotherRegister", {2, {{3, 1, 0, 0}}}, 25, 10, 50, 127, 63},
    {"RotateBackOntoItself", {1, {{4, 0, 0, 0}}}, 25, 10, 0, 0, 0},
    {"RotateBackFromAnotherRegister", {2, {{4, 1, 0, 0}}}, 25, 10, 127, 63, 50},
    {"Sine", {1, {{6, 0, 0, 0}}}, 25, 10, 247, 218, 127},
    {"ConditionalSumNotAboveHalfTakesControl", {2, {{7, 1, 0, 0}}}, 25, 10, 63, 50, 0},
    {"ConditionalSumAboveHalfTakesSource", {2, {{7, 1, 0, 0}}}, 40, 10, 101, 50, 127},
    {"ShiftWraps", {1, {{1, 0, 0, 0}}}, 75, 40, 127, 152, 0},
    {"ShiftBackOfEqualComponentsGivesOne", {2, {{2, 0, 1, 0}}}, 25, 10, 254, 254, 127},
    {"Projection", {2, {{0, 1, 0, 0}}}, 80, 20, 162, 81, 101},
    {"UnknownKindsAmongTheStepsChangeNothing",
     {1, {{9, 0, 0, 0}, {8, 0, 0, 0}, {-1, 0, 0, 0}, {1000, 0, 0, 0}}}, 25, 10, 190, 203, 254},
    // A step after the last write of register 0 never runs, so its registers need not exist.
    {"StepsAfterTheLastWriteOfRegister0DoNotRun", {1, {{8, 0, 0, 0}, {5, 77, 77, 1}}}, 25, 10, 190,
     203, 254},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Kinds, WorkedPixelTest, ::testing::ValuesIn(kWorkedPixels),
                         [](const ::testing::TestParamInfo<PixelCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ShiftBackTest, OfARegisterFromItselfIsWhiteEverywhere) {
  Canvas canvas(100, 50);
  RenderWhole(canvas, {1, {{2, 0, 0, 0}}});
  for (int32_t y = 0; y < 50; ++y) {
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(canvas.Pixel(x, y), 0xfffefefeu) << x << "," << y;
  }
}

// --- The channel rule and the precision rule.

struct ChannelCase {
  float component;
  uint32_t channel;
};

TEST(ChannelTest, ScalesBy254TowardZeroModulo256) {
  const float inf = std::numeric_limits<float>::infinity();
  // clang-format off
  const ChannelCase cases[] = {
      {0.f, 0},         {0.5f, 127},       {1.f, 254},
      {-0.5f, 129},     {1.5f, 125},       {2.f, 252},
      {255.f / 254.f, 255},
      {-0.001f, 0},     // toward zero, not down: -0.254 gives 0, not 255
      {-1.f, 2},        // -254 modulo 256
      {300.f, 168},     // 76200 modulo 256: the low bits of a wide integer, not a clamp
      {inf, 0},         {-inf, 0},         {std::nanf(""), 0},
      {1e30f, 0},       {-1e30f, 0},       // beyond 2^63
      // Products that round up to a whole number in single precision: a wider product would lie
      // just under it and give one less.
      {FromBits(0x3e499326), 50},
      {FromBits(0x3b810204), 1},
  };
  // clang-format on
  for (const ChannelCase& c : cases) EXPECT_EQ(Channel(c.component), c.channel) << c.component;
}

TEST(PrecisionTest, EverySumIsRoundedToSingleBeforeItIsTested) {
  // (1 - 2^-24) + 2^-25 rounds to 1.0, which the shift wraps to 0.
  Register s, c, d;
  s.c[0] = FromBits(0x3f7fffff);
  c.c[0] = std::ldexp(1.f, -25);
  ApplyStep(static_cast<int32_t>(TransformKind::kShift), s, c, d);
  EXPECT_EQ(d.c[0], 0.f);

  // 0.25 + 0.25 + 2^-26 rounds to 0.5, which is not above 0.5: the control is taken.
  Register source, control, out;
  source.c[0] = 7.f;
  control.c[0] = 0.25f;
  control.c[1] = 0.25f;
  control.c[2] = std::ldexp(1.f, -26);
  ApplyStep(static_cast<int32_t>(TransformKind::kConditional), source, control, out);
  EXPECT_EQ(out.c[0], 0.25f);
}

TEST(PrecisionTest, NaNIsNeitherShiftedNorChosen) {
  const float nan = std::nanf("");
  Register s, c, d;
  s.c[0] = nan;
  ApplyStep(static_cast<int32_t>(TransformKind::kShift), s, c, d);
  EXPECT_TRUE(std::isnan(d.c[0]));
  ApplyStep(static_cast<int32_t>(TransformKind::kShiftBack), s, c, d);
  EXPECT_TRUE(std::isnan(d.c[0]));

  Register source, control, out;
  source.c[0] = 0.75f;
  control.c[0] = nan;
  ApplyStep(static_cast<int32_t>(TransformKind::kConditional), source, control, out);
  EXPECT_TRUE(std::isnan(out.c[0])) << "a NaN sum is not above 0.5, so the control is copied";
}

// --- Bands.

struct BandCase {
  int32_t height;
  size_t slots;
  std::vector<std::pair<int32_t, int32_t>> bands;  // begin, end of each slot's band
};

TEST(BandTest, EachSlotGetsHeightOverSlotsRowsAndTheRemainderNone) {
  const BandCase cases[] = {
      {10, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
      {3, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {10, 1, {{0, 10}}},
      {0, 2, {{0, 0}, {0, 0}}},
  };
  for (const BandCase& c : cases) {
    for (size_t i = 0; i < c.slots; ++i) {
      const RowRange rows = BandRows(c.height, c.slots, static_cast<int32_t>(i));
      EXPECT_EQ(std::make_pair(rows.begin, rows.end), c.bands[i])
          << "H " << c.height << ", T " << c.slots << ", slot " << i;
    }
  }
}

TEST(BandTest, RowsAreSeededFromTheirIndexInTheWholeImage) {
  Canvas canvas(100, 50);
  const FormulaArrays empty(Formula{1, {}});
  const bool stop = false;
  RowRange rows;
  rows.begin = 4;
  rows.end = 6;
  RenderRows(canvas.buffer(), rows, empty.View(), &stop);
  EXPECT_TRUE(canvas.RowUntouched(3));
  EXPECT_EQ(canvas.Pixel(25, 5), 0xff3f1900u) << "Y = 5 / 50 = 0.1, green 25";
  EXPECT_EQ(canvas.Pixel(99, 4), 0xfffb1400u) << "X = 0.99, Y = 0.08";
  EXPECT_TRUE(canvas.RowUntouched(6));
}

TEST(StopTest, AFlagSetBeforeTheFirstRowRendersNothing) {
  Canvas canvas(16, 8);
  const FormulaArrays formula(Formula{1, {{8, 0, 0, 0}}});
  const bool stop = true;
  RowRange all;
  all.end = 8;
  RenderRows(canvas.buffer(), all, formula.View(), &stop);
  for (int32_t y = 0; y < 8; ++y) EXPECT_TRUE(canvas.RowUntouched(y)) << y;
}

// Formulas outside the worker's limits leave the band as it was rather than read registers that
// do not exist.
TEST(UnrunnableFormulaTest, LeavesTheBandUntouched) {
  const Formula cases[] = {
      {0, {}},
      {-3, {}},
      {2, {{8, 2, 0, 0}}},                // source out of range
      {2, {{5, 0, -1, 0}}},               // control read by multiply, out of range
      {2, {{8, 0, 0, 7}, {8, 0, 0, 0}}},  // destination out of range before the last write of 0
  };
  for (const Formula& formula : cases) {
    Canvas canvas(8, 4);
    RenderWhole(canvas, formula);
    for (int32_t y = 0; y < 4; ++y) EXPECT_TRUE(canvas.RowUntouched(y));
  }
}

// --- Against an independent evaluation, and golden pictures.

TEST(ReferenceTest, EveryPixelOfRandomFormulasMatchesAStepByStepEvaluation) {
  constexpr int32_t kWidth = 23, kHeight = 17;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const int32_t num_registers = 1 + static_cast<int32_t>(seed % 7);
    const Formula formula = RandomFormula(seed, num_registers, static_cast<int32_t>(seed % 31));
    Canvas canvas(kWidth, kHeight);
    RenderWhole(canvas, formula);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        ASSERT_EQ(canvas.Pixel(x, y), ReferencePixel(formula, x, y, kWidth, kHeight))
            << "seed " << seed << " at " << x << "," << y;
      }
    }
  }
}

struct GoldenCase {
  const char* name;
  Formula formula;
  uint64_t fnv1a;
};

// The checksums were taken from the x86-64 build; the x86-32 build must give the same bytes. A
// change here means the arithmetic is no longer the same on both processors.
TEST(GoldenTest, PicturesWithSinesHaveTheSameBytesOnEveryProcessor) {
  const GoldenCase cases[] = {
      {"sine", {1, {{6, 0, 0, 0}}}, 10946491227342840213ull},
      {"waves",
       {3, {{6, 0, 1, 1}, {1, 1, 0, 2}, {6, 2, 2, 2}, {7, 2, 1, 0}, {6, 0, 2, 0}, {2, 0, 1, 0}}},
       16424330588499628097ull},
      {"random", RandomFormula(2024, 6, 40), 12587710228913924901ull},
      {"random_sines", RandomFormula(77, 4, 60), 2442872100998418323ull},
  };
  for (const GoldenCase& c : cases) {
    Canvas canvas(256, 160);
    RenderWhole(canvas, c.formula);
    EXPECT_EQ(Fnv1a(canvas.bytes()), c.fnv1a) << c.name;
  }
}

}  // namespace
}  // namespace vormalin
