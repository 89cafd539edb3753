// The vector sine step against the C library's on the arguments where they are likeliest to part:
// the edges of the vector sine's two ranges, values that are not numbers or not normal, and the
// neighbourhoods of sin = -1, where 0.5 sin + 0.5 cancels. Every argument is checked exhaustively
// by tests/exhaustive.
#include "src/exact_sine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vormalin {
namespace {

uint32_t Bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Arrays as the kernels need them: aligned, a whole number of the widest vectors.
class Arguments {
 public:
  void Add(float a) { values_.push_back(a); }
  // Every float from a - count ulps to a + count ulps, of a's sign.
  void AddAround(float a, uint32_t count) {
    for (uint32_t bits = Bits(a) - count; bits != Bits(a) + count; ++bits) Add(FromBits(bits));
  }

  // The indexes where the set's step differs from SineStep.
  std::vector<size_t> Mismatches(KernelSet set) {
    while (values_.size() % kMaxVectorFloats != 0) values_.push_back(0.f);
    std::vector<float> in(values_.size() + kMaxVectorFloats), out(in.size());
    float* a = Aligned(in);
    float* result = Aligned(out);
    std::copy(values_.begin(), values_.end(), a);
    SineStepArray(set, a, result, values_.size());
    std::vector<size_t> wrong;
    for (size_t i = 0; i < values_.size(); ++i) {
      const float expected = SineStep(values_[i]);
      const bool same =
          std::isnan(expected) ? std::isnan(result[i]) : Bits(expected) == Bits(result[i]);
      if (!same) wrong.push_back(i);
    }
    return wrong;
  }

  float at(size_t i) const { return values_[i]; }

 private:
  static float* Aligned(std::vector<float>& v) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(v.data());
    return v.data() +
           (kVectorAlignment - address % kVectorAlignment) % kVectorAlignment / sizeof(float);
  }

  std::vector<float> values_;
};

constexpr double kPi = 3.14159265358979323846;

class ExactSineTest : public ::testing::TestWithParam<KernelSet> {
 protected:
  void SetUp() override {
    if (!KernelSetSupported(GetParam())) GTEST_SKIP() << "the processor lacks the set";
  }

  void ExpectExact(Arguments& arguments) {
    const std::vector<size_t> wrong = arguments.Mismatches(GetParam());
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " arguments differ, the first "
                               << arguments.at(wrong.front()) << " (bits 0x" << std::hex
                               << Bits(arguments.at(wrong.front())) << ")";
  }
};

TEST_P(ExactSineTest, SpecialArgumentsGiveTheLibraryValue) {
  const float inf = std::numeric_limits<float>::infinity();
  const float limit = std::ldexp(1.f, 30);  // where the vector sine changes its reduction
  Arguments arguments;
  for (float a :
       {0.f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 1.f,
        1.5707964f, 3.1415927f, 4.712389f, 1e6f, limit, std::nextafter(limit, 0.f),
        std::nextafter(limit, inf), 3e9f, std::numeric_limits<float>::max(), inf, std::nanf("")}) {
    arguments.Add(a);
    arguments.Add(-a);
  }
  ExpectExact(arguments);
}

TEST_P(ExactSineTest, ArgumentsNearTheMinimaGiveTheLibraryValue) {
  // sin = -1 at 3 pi / 2 + 2 pi k; there the step's result is tiny and every unit of the sine's
  // last place counts.
  Arguments arguments;
  for (double k : {0.0, 1.0, 7.0, 100.0, 12345.0, -3.0, 3e6}) {
    arguments.AddAround(static_cast<float>((1.5 + 2 * k) * kPi), 20000);
  }
  ExpectExact(arguments);
}

TEST_P(ExactSineTest, RandomArgumentsGiveTheLibraryValue) {
  Arguments arguments;
  uint32_t state = 12345;
  for (int i = 0; i < (1 << 18); ++i) {
    state = state * 1664525u + 1013904223u;
    // Mostly the magnitudes that formulas give, some of any magnitude.
    arguments.Add(i % 4 == 0 ? FromBits(state)
                             : static_cast<float>(state) * std::ldexp(1.f, -26) - 32.f);
  }
  ExpectExact(arguments);
}

INSTANTIATE_TEST_SUITE_P(Sets, ExactSineTest, ::testing::ValuesIn(kAllKernelSets),
                         [](const ::testing::TestParamInfo<KernelSet>& info) {
                           return std::string(KernelSetName(info.param));
                         });

}  // namespace
}  // namespace vormalin
