// The formula compiled for step-major rendering: once per paint, the steps to run become a list of
// operations on arrays of one value per pixel of a tile of a row, so that each step is dispatched
// once per tile rather than once per pixel and runs over the tile in vector kernels.
//
// Compiling follows each register component's value instead of its register: rotations only rename
// values, a conditional becomes a sum and three selects, equal operations on equal values are done
// once, values that never reach register 0 are dropped, operations on constants are done while
// compiling, and those that depend on the row but not the column once per row. Every operation is
// the step's own arithmetic in its own order, so the bytes are those of the per-pixel loop.
#ifndef VORMALIN_SRC_RENDER_PROGRAM_H_
#define VORMALIN_SRC_RENDER_PROGRAM_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/render_kernels.h"
#include "src/render_steps.h"

namespace vormalin {

// Read-only once built, so that every render thread of a paint shares one; what a thread changes
// (the row's values, the tile's slots) it keeps of its own.
class RenderProgram {
 public:
  // Compiles a formula that fits the renderer's limits (FormulaFits). Throws std::bad_alloc, or
  // std::length_error for a register count beyond what a vector holds.
  explicit RenderProgram(const FormulaView& formula);

  // The uniforms a thread starts from: the constants in place, the row's values still to compute.
  const std::vector<float>& initial_uniforms() const { return initial_uniforms_; }
  // Computes the row's values into a thread's copy of the uniforms: afterwards it holds the
  // constants, the row's seed Y and every value that depends on Y but not on the column, which the
  // tile's broadcasts read.
  void BeginRow(float y, float* uniforms) const;

  // The tile's ops, the number of slots they use and the slots of register 0's components.
  const std::vector<PixelOp>& pixel_ops() const { return pixel_ops_; }
  size_t slot_count() const { return slot_count_; }
  const uint32_t* colour() const { return colour_; }

 private:
  // A value computed once per row: the uniform it writes and those it reads.
  struct RowOp {
    OpCode code;
    uint32_t out;
    uint32_t in[6];
  };

  std::vector<PixelOp> pixel_ops_;
  std::vector<RowOp> row_ops_;
  std::vector<float> initial_uniforms_;
  size_t slot_count_ = 0;
  uint32_t colour_[3] = {0, 0, 0};
};

// The value of one op for single values, as the kernels compute it per lane.
float EvaluateOp(OpCode code, const float* in);

// The rows of a pass, handed out one at a time to whichever thread asks next, in ascending order.
// A thread that runs slower than the others (on a core it shares with another) then renders fewer
// rows instead of holding up the whole pass, which lasts as long as its slowest thread. Any thread.
class RowQueue {
 public:
  explicit RowQueue(RowRange rows) : next_(rows.begin), end_(rows.end) {}
  RowQueue(const RowQueue&) = delete;
  RowQueue& operator=(const RowQueue&) = delete;

  // Takes the next row; false when every row has been taken. Never counts past the end.
  bool Take(int32_t* row) {
    int32_t y = next_.load(std::memory_order_relaxed);
    while (y < end_ && !next_.compare_exchange_weak(y, y + 1, std::memory_order_relaxed)) {
    }
    if (y >= end_) return false;
    *row = y;
    return true;
  }

 private:
  // Only the row numbers are shared: the pixels a row's thread writes are published by the join.
  std::atomic<int32_t> next_;
  const int32_t end_;
};

// Renders the rows that it takes from the queue, as RenderRowsWithProgram does a range; the
// per-pixel loop takes the rest of the queue where the thread's tile cannot get memory.
void RenderQueuedRowsWithProgram(KernelSet set, const RenderProgram& program,
                                 const PixelBuffer& pixels, RowQueue* rows,
                                 const FormulaView& formula, const bool* stop);

// Renders rows [rows.begin, rows.end) with a program compiled from the formula and the given
// kernel set, which must be supported; reads *stop before every row and ends at once when it is
// true. Allocates the thread's own uniforms and tile once for the call; where that fails, the
// per-pixel loop renders the rows.
void RenderRowsWithProgram(KernelSet set, const RenderProgram& program, const PixelBuffer& pixels,
                           RowRange rows, const FormulaView& formula, const bool* stop);

// Compiles the formula and renders the rows with it; where compiling fails (out of memory, or a
// register count too large for the value tables), the per-pixel loop renders them. Leaves the
// rows untouched if the formula does not fit.
void RenderRowsWith(KernelSet set, const PixelBuffer& pixels, RowRange rows,
                    const FormulaView& formula, const bool* stop);

}  // namespace vormalin

#endif  // VORMALIN_SRC_RENDER_PROGRAM_H_
