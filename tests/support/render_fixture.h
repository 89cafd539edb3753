// Shared helpers of the render tests: formulas as lists of steps, plain pixel buffers, an embedded
// instance with an image, an independent reference evaluator and a byte checksum.
#ifndef VORMALIN_TESTS_SUPPORT_RENDER_FIXTURE_H_
#define VORMALIN_TESTS_SUPPORT_RENDER_FIXTURE_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "browser/browser.h"
#include "src/render_worker.h"
#include "src/vormalin_instance.h"

namespace vormalin {

struct Step {
  int32_t kind;
  int32_t source;
  int32_t control;
  int32_t dest;
};

bool operator==(const Step& a, const Step& b);
std::ostream& operator<<(std::ostream& out, const Step& step);

// A formula in step form, turned into the instance's four parallel arrays on demand.
struct Formula {
  int32_t num_registers = 1;
  std::vector<Step> steps;

  std::vector<int32_t> Transform() const;
  std::vector<int32_t> Source() const;
  std::vector<int32_t> Control() const;
  std::vector<int32_t> Dest() const;
};

// The four arrays of a formula, kept alive for a FormulaView over them.
struct FormulaArrays {
  explicit FormulaArrays(const Formula& formula);
  FormulaView View() const;  // steps up to the last write of register 0, as the worker runs them

  std::vector<int32_t> transform, source, control, dest;
  int32_t num_registers;
};

// A plain pixel buffer whose every byte starts as fill.
class Canvas {
 public:
  static constexpr uint8_t kFill = 0xa5;
  Canvas(int32_t width, int32_t height, int32_t row_padding = 0);

  PixelBuffer buffer();
  uint32_t Pixel(int32_t x, int32_t y) const;  // the word 0xAARRGGBB
  const uint8_t* PixelBytes(int32_t x, int32_t y) const;
  bool RowUntouched(int32_t y) const;  // every byte of the row, padding included, still fill
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  int32_t width_, height_, stride_;
  std::vector<uint8_t> bytes_;
};

// Renders the whole canvas with the formula on the calling thread, as one band.
void RenderWhole(Canvas& canvas, const Formula& formula);

// A loaded module with one embedded VormalinInstance, whose image the test makes itself.
class EmbeddedInstance {
 public:
  explicit EmbeddedInstance(browser::Options options = browser::Options());
  ~EmbeddedInstance();

  VormalinInstance& instance() { return *instance_; }
  // A new image of that size in the instance, every byte Canvas::kFill.
  void MakeImage(int32_t width, int32_t height);
  // Sets every byte of the image back to Canvas::kFill.
  void FillImage();
  // Puts the formula into the instance's fields as they are, unpruned.
  void Load(const Formula& formula);
  std::vector<uint8_t> ImageBytes();
  int32_t stride();

 private:
  std::unique_ptr<browser::Browser> browser_;
  PP_Instance handle_ = 0;
  VormalinInstance* instance_ = nullptr;
};

// The pixel word of (x, y) of a width x height picture, evaluated from scratch step by step with no
// pruning, no search for the last write of register 0, and kinds written out independently of the
// worker. Registers must be in range.
uint32_t ReferencePixel(const Formula& formula, int32_t x, int32_t y, int32_t width,
                        int32_t height);

// A deterministic formula of the given size, with registers in range, kinds mostly 0 to 8 and some
// outside, and register 0 written often. The same seed gives the same formula on every processor.
Formula RandomFormula(uint32_t seed, int32_t num_registers, int32_t steps);

// 64-bit FNV-1a.
uint64_t Fnv1a(const std::vector<uint8_t>& bytes);

}  // namespace vormalin

#endif  // VORMALIN_TESTS_SUPPORT_RENDER_FIXTURE_H_
