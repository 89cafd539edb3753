// The render worker: evaluates the formula at every pixel of one band of the instance's image.
#include "src/render_worker.h"

#include "src/render_pass.h"
#include "src/render_program.h"
#include "src/vormalin_instance.h"

namespace vormalin {

RowRange BandRows(int32_t height, size_t slot_count, int32_t index) {
  // A zero slot_count would divide by zero below, and a negative height would become a huge
  // unsigned number. An index at or above slot_count is not caught here; the caller keeps it
  // below.
  if (slot_count == 0 || height <= 0 || index < 0) return RowRange();
  const int64_t h = static_cast<int64_t>(static_cast<uint64_t>(height) / slot_count);
  RowRange rows;
  // The products are formed in 64 bits. For an index below slot_count the end is at most height,
  // so narrowing loses nothing: height 10 with 4 slots gives h = 2, and index 3 gets begin 6 and
  // end 8.
  rows.begin = static_cast<int32_t>(index * h);
  rows.end = static_cast<int32_t>(index * h + h);
  return rows;
}

void RenderRows(const PixelBuffer& pixels, RowRange rows, const FormulaView& formula,
                const bool* stop) {
  RenderRowsWith(ChosenKernelSet(), pixels, rows, formula, stop);
}

void* RenderWorker(void* argument) {
  const WorkerArgument& self = *static_cast<const WorkerArgument*>(argument);
  const VormalinInstance& instance = *self.instance;
  if (!instance.image_) return nullptr;

  PixelBuffer pixels;
  pixels.width = instance.image_->size().width();
  pixels.height = instance.image_->size().height();
  pixels.stride = instance.image_->stride();
  pixels.data = static_cast<uint8_t*>(instance.image_->data());
  if (!pixels.data) return nullptr;

  FormulaView formula;
  // FormulaFits reads the view that ViewFormula fills, so the order matters. If either refuses,
  // the image keeps its old pixels and the thread still answers null, as after a full render.
  if (!ViewFormula(instance.transform_, instance.source_, instance.control_, instance.dest_,
                   instance.num_registers_, &formula) ||
      !FormulaFits(formula))
    return nullptr;

  const RowRange band = BandRows(pixels.height, instance.worker_threads_.size(), self.index);
  if (self.program && self.rows) {
    RenderQueuedRowsWithProgram(ChosenKernelSet(), *self.program, pixels, self.rows, formula,
                                &instance.stopping_);
  } else if (self.program) {
    RenderRowsWithProgram(ChosenKernelSet(), *self.program, pixels, band, formula,
                          &instance.stopping_);
  } else {
    RenderRowsPlain(pixels, band, formula, &instance.stopping_);
  }
  return nullptr;
}

}  // namespace vormalin
