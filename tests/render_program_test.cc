// The step-major renderer against the per-pixel loop, byte for byte, with every kernel set the
// processor has: random formulas, formulas whose values overflow to infinities and NaNs or sink
// below the normal range, widths that are no multiple of a vector or a tile, strides wider than a
// row, and bands split anywhere. And what compiling leaves to do per pixel.
#include "src/render_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/render_fixture.h"

namespace vormalin {
namespace {

struct Shape {
  int32_t width, height, padding;
};

// Widths around the vector and tile sizes; the last two have strides over twice their row.
const Shape kShapes[] = {{1, 1, 0},   {15, 3, 4},  {16, 2, 0},           {17, 5, 0},
                         {100, 7, 0}, {513, 3, 8}, {33, 4, 4 * 33 + 12}, {1100, 2, 4 * 1100 + 4}};

// A formula that amplifies: squarings and projections of a register with itself among random
// steps, so that values overflow to infinity, then NaN, or underflow to subnormals and 0, and
// sines get huge arguments.
Formula Explosive(uint32_t seed) {
  const int32_t n = 1 + static_cast<int32_t>(seed % 4);
  Formula formula = RandomFormula(seed, n, 24);
  for (size_t j = 0; j < formula.steps.size(); j += 3) {
    const int32_t r = formula.steps[j].source;
    formula.steps.insert(formula.steps.begin() + j, Step{seed % 2 ? 0 : 5, r, r, r});
  }
  formula.steps.push_back(Step{6, 0, 0, 0});
  return formula;
}

class StepMajorTest : public ::testing::TestWithParam<KernelSet> {
 protected:
  void SetUp() override {
    if (!KernelSetSupported(GetParam())) GTEST_SKIP() << "the processor lacks the set";
  }

  // Renders the formula in bands split at random rows (the last row sometimes in none) both ways,
  // and compares every byte, the rows' padding and the rows left out included.
  void ExpectSameBytes(const Formula& formula, uint32_t seed) {
    const Shape shape = kShapes[seed % (sizeof kShapes / sizeof kShapes[0])];
    const FormulaArrays arrays(formula);
    const FormulaView view = arrays.View();
    std::vector<int32_t> cuts = {0};
    for (int32_t y = 1; y < shape.height; ++y) {
      if ((seed >> (y % 16)) & 1) cuts.push_back(y);
    }
    cuts.push_back(shape.height - static_cast<int32_t>(seed % 3 == 0));

    Canvas fast(shape.width, shape.height, shape.padding);
    Canvas plain(shape.width, shape.height, shape.padding);
    const bool stop = false;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      RowRange band;
      band.begin = cuts[i];
      band.end = cuts[i + 1];
      RenderRowsWith(GetParam(), fast.buffer(), band, view, &stop);
      RenderRowsPlain(plain.buffer(), band, view, &stop);
    }
    ASSERT_EQ(fast.bytes(), plain.bytes()) << "seed " << seed << ", " << shape.width << " x "
                                           << shape.height << ", padding " << shape.padding;
  }
};

TEST_P(StepMajorTest, RandomFormulasGiveThePerPixelBytes) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const int32_t num_registers = 1 + static_cast<int32_t>(seed % 9);
    ExpectSameBytes(RandomFormula(seed, num_registers, static_cast<int32_t>(seed % 47)), seed);
  }
}

TEST_P(StepMajorTest, OverflowingFormulasGiveThePerPixelBytes) {
  for (uint32_t seed = 1; seed <= 200; ++seed) ExpectSameBytes(Explosive(seed), seed);
}

TEST_P(StepMajorTest, FormulasOverManyRegistersGiveThePerPixelBytes) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    ExpectSameBytes(RandomFormula(seed, 256, 400), seed);
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, StepMajorTest, ::testing::ValuesIn(kAllKernelSets),
                         [](const ::testing::TestParamInfo<KernelSet>& info) {
                           return std::string(KernelSetName(info.param));
                         });

// --- What compiling leaves per pixel.

struct WorkCase {
  const char* name;
  Formula formula;
  size_t arithmetic;  // per-pixel ops other than the seed X and broadcasts of per-row values
};

TEST(RenderProgramTest, LeavesPerPixelOnlyTheWorkThatDependsOnTheColumn) {
  // clang-format off
  const WorkCase cases[] = {
      // Rotations rename components; nothing is computed.
      {"rotations", {1, {{3, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}}}, 0},
      // r1 = 1 - r1, then rotated into r0: 1 - Y once per row, 1 - 1/2 while compiling, only
      // 1 - X per pixel.
      {"rows and constants", {2, {{8, 1, 0, 1}, {3, 1, 0, 0}}}, 1},
      // The same product twice is one product; then the shift.
      {"repeated step", {3, {{5, 0, 0, 1}, {5, 0, 0, 2}, {1, 1, 2, 0}}}, 2},
      // Of the projection into r1 only component 1, Y p, reaches r0: the dot product p and one
      // multiply.
      {"unread components", {2, {{0, 0, 0, 1}, {4, 1, 0, 0}, {4, 0, 0, 0}}}, 2},
  };
  // clang-format on
  for (const WorkCase& c : cases) {
    const FormulaArrays arrays(c.formula);
    const RenderProgram program(arrays.View());
    size_t arithmetic = 0;
    for (const PixelOp& op : program.pixel_ops()) {
      if (op.code != OpCode::kColumn && op.code != OpCode::kBroadcast) ++arithmetic;
    }
    EXPECT_EQ(arithmetic, c.arithmetic) << c.name;
  }
}

// The rows of a pass, taken by threads at once: every row exactly once, each thread's in ascending
// order, none past the end, also when threads ask again after the last.
TEST(RowQueueTest, HandsOutEveryRowOnceAcrossThreads) {
  constexpr int32_t kBegin = 3, kEnd = 20003;
  RowQueue queue(RowRange{kBegin, kEnd});
  std::vector<std::vector<int32_t>> taken(8);
  std::vector<std::thread> threads;
  for (std::vector<int32_t>& rows : taken) {
    threads.emplace_back([&queue, &rows] {
      int32_t y;
      while (queue.Take(&y)) rows.push_back(y);
      EXPECT_FALSE(queue.Take(&y));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<int32_t> all;
  for (const std::vector<int32_t>& rows : taken) {
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    all.insert(all.end(), rows.begin(), rows.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kEnd - kBegin));
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], kBegin + static_cast<int32_t>(i));
  int32_t y = -1;
  EXPECT_FALSE(RowQueue(RowRange{5, 5}).Take(&y));
  EXPECT_EQ(y, -1);
}

}  // namespace
}  // namespace vormalin
