// The render worker: one thread of a render pass, rendering rows of the image with the paint's
// shared program.
#ifndef VORMALIN_SRC_RENDER_WORKER_H_
#define VORMALIN_SRC_RENDER_WORKER_H_

#include <cstddef>
#include <cstdint>

#include "src/render_steps.h"

namespace vormalin {

// The band of slot index among slot_count slots of an image of height rows: h = height /
// slot_count rows from index * h. The height % slot_count bottom rows belong to no band.
RowRange BandRows(int32_t height, size_t slot_count, int32_t index);

// Renders rows [rows.begin, rows.end) of pixels with the formula, reading *stop before every row
// and ending at once when it is true, and leaves the rows untouched if the formula does not fit.
// Compiles the formula for itself and renders step-major over tiles of each row with the chosen
// kernel set (src/render_program.h).
void RenderRows(const PixelBuffer& pixels, RowRange rows, const FormulaView& formula,
                const bool* stop);

// The render threads' start routine; argument is the slot's WorkerArgument. Renders the rows it
// takes from the pass's queue with the argument's program; without a program or a queue, the
// slot's own band, by the per-pixel loop when there is no program. Answers null.
void* RenderWorker(void* argument);

}  // namespace vormalin

#endif  // VORMALIN_SRC_RENDER_WORKER_H_
