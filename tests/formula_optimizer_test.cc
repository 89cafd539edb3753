// The formula optimiser: the worked example and edge cases, the out-of-range error that leaves
// the formula as loaded, and against independent oracles on random formulas: a naive statement of
// which steps are kept, and the picture, which pruning must never change.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/instance_probe.h"
#include "tests/support/render_fixture.h"

namespace vormalin {
namespace {

class OptimizerTest : public ::testing::Test {
 protected:
  void Load(const Formula& formula) { embedded_.Load(formula); }

  std::vector<Step> Steps() {
    std::vector<Step> steps;
    const auto& transform = InstanceProbe::transform(instance());
    for (size_t j = 0; j < transform.size(); ++j) {
      steps.push_back({transform[j], InstanceProbe::source(instance()).at(j),
                       InstanceProbe::control(instance()).at(j),
                       InstanceProbe::dest(instance()).at(j)});
    }
    return steps;
  }

  // The four arrays exactly, so that surplus or missing elements show.
  std::vector<std::vector<int32_t>> Arrays() {
    return {InstanceProbe::transform(instance()), InstanceProbe::source(instance()),
            InstanceProbe::control(instance()), InstanceProbe::dest(instance())};
  }

  VormalinInstance& instance() { return embedded_.instance(); }

 private:
  EmbeddedInstance embedded_;
};

struct PruneCase {
  const char* name;
  Formula formula;
  std::vector<Step> kept;
};

class PruneTest : public OptimizerTest, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(PruneTest, KeepsExactlyTheStepsThatReachRegister0InOrder) {
  Load(GetParam().formula);
  instance().OptimizeFormula();
  EXPECT_EQ(Steps(), GetParam().kept);
  for (const auto& array : Arrays()) EXPECT_EQ(array.size(), GetParam().kept.size());
}

constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

const PruneCase kPruneCases[] = {
    {"WorkedExample",
     {3, {{5, 1, 2, 2}, {8, 1, 2, 1}, {9, 0, 0, 0}, {0, 1, 0, 2}, {6, 2, 2, 0}, {1, 0, 1, 1}}},
     {{8, 1, 2, 1}, {0, 1, 0, 2}, {6, 2, 2, 0}}},
    {"WorkedExampleWithAMultiplyThatReadsItsControl",
     {3, {{5, 1, 2, 2}, {5, 1, 2, 1}, {9, 0, 0, 0}, {0, 1, 0, 2}, {6, 2, 2, 0}, {1, 0, 1, 1}}},
     {{5, 1, 2, 2}, {5, 1, 2, 1}, {0, 1, 0, 2}, {6, 2, 2, 0}}},
    {"AStepThatReadsItsOwnDestinationKeepsTheOneBefore",
     {2, {{8, 1, 0, 0}, {5, 0, 1, 0}}},
     {{8, 1, 0, 0}, {5, 0, 1, 0}}},
    {"ALaterWriteHidesAnEarlierOne", {2, {{8, 1, 0, 0}, {3, 1, 0, 0}}}, {{3, 1, 0, 0}}},
    {"EmptyStaysEmpty", {3, {}}, {}},
    {"NoWriteOfRegister0LosesEverything", {3, {{8, 0, 0, 1}, {5, 1, 2, 2}, {0, 0, 0, 1}}}, {}},
    {"StepsBehindTheLastWriteOfRegister0AreDropped",
     {2, {{8, 0, 0, 0}, {5, 0, 1, 1}, {8, 1, 0, 1}}},
     {{8, 0, 0, 0}}},
    {"UnknownKindsAreDroppedWithoutARangeTest",
     {2, {{9, 0, 0, 0}, {-1, 0, 0, 99}, {8, 0, 0, 0}, {9, 0, 0, 99}, {kMinInt, 0, 0, -5}}},
     {{8, 0, 0, 0}}},
    {"OneSourceKindsKeepTheirControlButDoNotMarkIt",
     {3, {{8, 0, 0, 2}, {8, 1, 2, 1}, {3, 1, 2, 1}, {4, 1, 2, 0}}},
     {{8, 1, 2, 1}, {3, 1, 2, 1}, {4, 1, 2, 0}}},
    {"SourcesAndControlsOutOfRangeAreKeptAndMarkNothing",
     {2, {{8, 0, 0, 1}, {5, 7, -5, 0}}},
     {{5, 7, -5, 0}}},
    {"NoRegistersAndOnlyUnknownKindsGivesEmpty", {0, {{9, 0, 0, 0}, {-1, 0, 0, 0}}}, {}},
    // A negative count has no registers, as 0 has.
    {"NegativeCountAndOnlyUnknownKindsGivesEmpty", {-4, {{9, 0, 0, 0}}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PruneTest, ::testing::ValuesIn(kPruneCases),
                         [](const ::testing::TestParamInfo<PruneCase>& info) {
                           return std::string(info.param.name);
                         });

struct ErrorCase {
  const char* name;
  Formula formula;
};

class DestinationErrorTest : public OptimizerTest,
                             public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DestinationErrorTest, RaisesOutOfRangeAndLeavesTheFormulaAsLoaded) {
  Load(GetParam().formula);
  const auto loaded = Arrays();
  EXPECT_THROW(instance().OptimizeFormula(), std::out_of_range);
  EXPECT_EQ(Arrays(), loaded);
}

const ErrorCase kErrorCases[] = {
    // The first step is the last one the walk reaches, after every other has been examined.
    {"DestinationEqualToTheCountAsTheFirstStep", {2, {{8, 0, 0, 2}, {8, 0, 0, 0}, {5, 0, 1, 0}}}},
    {"NegativeDestinationAsTheLastStep", {2, {{8, 0, 0, 0}, {8, 0, 0, -1}}}},
    // Its destination would not be live either: the range test comes first.
    {"OnAStepBehindTheLastWriteOfRegister0", {2, {{8, 0, 0, 0}, {9, 0, 0, 7}, {5, 0, 1, 7}}}},
    {"AnyKnownKindWithNoRegisters", {0, {{9, 0, 0, 0}, {8, 0, 0, 0}}}},
    {"AnyKnownKindWithANegativeCount", {-1, {{8, 0, 0, 0}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DestinationErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(OptimizerTest, ASurplusOfDestinationsIsGoneAfterTheRewrite) {
  Load({2, {{8, 1, 0, 0}}});
  InstanceProbe::dest(instance()) = {0, 1, 1};
  instance().OptimizeFormula();
  EXPECT_EQ(Arrays(), (std::vector<std::vector<int32_t>>{{8}, {1}, {0}, {0}}));
}

// An array shorter than transform_ is refused before anything is read past its end or written.
TEST_F(OptimizerTest, AnArrayShorterThanTheStepsRaisesOutOfRangeAndChangesNothing) {
  const Formula formula{2, {{8, 1, 0, 1}, {9, 0, 0, 0}, {8, 1, 0, 0}}};
  for (std::vector<int32_t>& (*array)(VormalinInstance&) :
       {&InstanceProbe::source, &InstanceProbe::control, &InstanceProbe::dest}) {
    Load(formula);
    array(instance()).pop_back();
    const auto loaded = Arrays();
    EXPECT_THROW(instance().OptimizeFormula(), std::out_of_range);
    EXPECT_EQ(Arrays(), loaded);
  }
}

// --- Random formulas against independent oracles.

bool ReadsRegister(const Step& step, int32_t reg) {
  const bool one_source = step.kind == 3 || step.kind == 4 || step.kind == 8;
  return step.source == reg || (!one_source && step.control == reg);
}

// Which steps are kept, straight from its definition: a step of a known kind is kept when, among
// the kept steps after it, the first that touches its destination reads it, or when none touches
// it and it is register 0.
std::vector<Step> NaivelyKept(const Formula& formula) {
  const std::vector<Step>& steps = formula.steps;
  std::vector<bool> kept(steps.size(), false);
  for (size_t j = steps.size(); j-- > 0;) {
    if (steps[j].kind < 0 || steps[j].kind > 8) continue;
    bool live = steps[j].dest == 0;
    for (size_t later = j + 1; later < steps.size(); ++later) {
      if (!kept[later]) continue;
      if (ReadsRegister(steps[later], steps[j].dest)) {
        live = true;
        break;
      }
      if (steps[later].dest == steps[j].dest) {
        live = false;
        break;
      }
    }
    kept[j] = live;
  }
  std::vector<Step> result;
  for (size_t j = 0; j < steps.size(); ++j) {
    if (kept[j]) result.push_back(steps[j]);
  }
  return result;
}

TEST_F(OptimizerTest, RandomFormulasKeepWhatTheDefinitionKeepsAndPruningTwiceChangesNothing) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const int32_t num_registers = 1 + static_cast<int32_t>(seed % 8);
    const Formula formula = RandomFormula(seed, num_registers, static_cast<int32_t>(seed % 40));
    Load(formula);
    instance().OptimizeFormula();
    const std::vector<Step> once = Steps();
    ASSERT_EQ(once, NaivelyKept(formula)) << "seed " << seed;
    for (const auto& array : Arrays()) ASSERT_EQ(array.size(), once.size());
    if (!once.empty()) {
      ASSERT_EQ(once.back().dest, 0) << "seed " << seed;
    }

    instance().OptimizeFormula();
    ASSERT_EQ(Steps(), once) << "seed " << seed;
  }
}

TEST_F(OptimizerTest, PruningNeverChangesThePicture) {
  constexpr int32_t kWidth = 11, kHeight = 7;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    const int32_t num_registers = 1 + static_cast<int32_t>(seed % 6);
    Formula formula = RandomFormula(seed * 7919, num_registers, static_cast<int32_t>(seed % 50));
    Load(formula);
    instance().OptimizeFormula();
    Formula pruned{num_registers, Steps()};
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        ASSERT_EQ(ReferencePixel(pruned, x, y, kWidth, kHeight),
                  ReferencePixel(formula, x, y, kWidth, kHeight))
            << "seed " << seed << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace vormalin
