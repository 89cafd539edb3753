// The formula's compilation into per-tile and per-row operations, and the tile loop that runs them.
#include "src/render_program.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>

#include "src/exact_sine.h"

namespace vormalin {

namespace {

constexpr uint32_t kNone = ~0u;
constexpr uint32_t kRowSeedUniform = 0;

uint32_t Arity(OpCode code) {
  switch (code) {
    case OpCode::kColumn:
      return 0;
    case OpCode::kBroadcast:
    case OpCode::kComplement:
      return 1;
    case OpCode::kMultiply:
    case OpCode::kShift:
    case OpCode::kShiftBack:
    case OpCode::kSine:
      return 2;
    case OpCode::kSum:
    case OpCode::kSelect:
      return 3;
    case OpCode::kDot:
      return 6;
  }
  return 0;
}

// What a value depends on, in rising order: a value is computed where its inputs' highest level is.
enum class Level { kConstant, kRow, kPixel };

enum class Leaf : uint32_t { kOp, kConstant, kRowSeed, kColumnSeed };

struct Node {
  Leaf leaf;
  OpCode code;
  uint32_t in[6];
  Level level;
  float value;  // of a constant
};

// The values of one formula, each computed once: a value is a leaf (a seed or a constant) or an op
// on earlier values, so the nodes are in an order that computes every input first.
class ValueGraph {
 public:
  ValueGraph() {
    row_seed_ = Add(Leaf::kRowSeed, OpCode::kColumn, {}, Level::kRow, 0.f);
    column_seed_ = Add(Leaf::kColumnSeed, OpCode::kColumn, {}, Level::kPixel, 0.f);
  }

  uint32_t row_seed() const { return row_seed_; }
  uint32_t column_seed() const { return column_seed_; }
  const std::vector<Node>& nodes() const { return nodes_; }

  uint32_t Constant(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Find({static_cast<uint32_t>(Leaf::kConstant), bits}, Leaf::kConstant, OpCode::kColumn,
                {}, Level::kConstant, value);
  }

  uint32_t Op(OpCode code, std::initializer_list<uint32_t> inputs) {
    const uint32_t* in = inputs.begin();
    Level level = Level::kConstant;
    for (uint32_t id : inputs) level = std::max(level, nodes_[id].level);
    if (code == OpCode::kSelect) {
      if (in[1] == in[2]) return in[1];
      if (level == Level::kConstant || nodes_[in[0]].level == Level::kConstant)
        return nodes_[in[0]].value > 0.5f ? in[1] : in[2];
    }
    if (level == Level::kConstant) {
      float values[6];
      for (size_t k = 0; k < inputs.size(); ++k) values[k] = nodes_[in[k]].value;
      return Constant(EvaluateOp(code, values));
    }
    Key key = {static_cast<uint32_t>(Leaf::kOp), static_cast<uint32_t>(code)};
    std::copy(inputs.begin(), inputs.end(), key.begin() + 2);
    return Find(key, Leaf::kOp, code, inputs, level, 0.f);
  }

 private:
  using Key = std::array<uint32_t, 8>;

  uint32_t Add(Leaf leaf, OpCode code, std::initializer_list<uint32_t> inputs, Level level,
               float value) {
    Node node = {leaf, code, {0, 0, 0, 0, 0, 0}, level, value};
    std::copy(inputs.begin(), inputs.end(), node.in);
    nodes_.push_back(node);
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

  uint32_t Find(const Key& key, Leaf leaf, OpCode code, std::initializer_list<uint32_t> inputs,
                Level level, float value) {
    const auto found = known_.find(key);
    if (found != known_.end()) return found->second;
    const uint32_t id = Add(leaf, code, inputs, level, value);
    known_.emplace(key, id);
    return id;
  }

  std::vector<Node> nodes_;
  std::map<Key, uint32_t> known_;
  uint32_t row_seed_;
  uint32_t column_seed_;
};

using Components = std::array<uint32_t, 3>;

// Follows every register component's value through the steps; answers register 0's at the end.
Components TraceSteps(const FormulaView& f, ValueGraph& graph) {
  const int32_t n = f.num_registers;
  std::vector<Components> regs(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    regs[i] = {graph.column_seed(), graph.row_seed(),
               graph.Constant(static_cast<float>(i) / static_cast<float>(n))};
  }
  for (size_t j = 0; j < f.steps; ++j) {
    const int32_t kind = f.transform[j];
    if (static_cast<uint32_t>(kind) > kLastTransformKind) continue;
    const int32_t s_index = f.source[j];
    const Components s = regs[s_index];
    const Components c = ReadsControl(kind) ? regs[f.control[j]] : s;
    Components& d = regs[f.dest[j]];
    const auto each = [&](OpCode code) {
      d = {graph.Op(code, {s[0], c[0]}), graph.Op(code, {s[1], c[1]}),
           graph.Op(code, {s[2], c[2]})};
    };
    switch (static_cast<TransformKind>(kind)) {
      case TransformKind::kProjection: {
        const uint32_t p = graph.Op(OpCode::kDot, {s[0], s[1], s[2], c[0], c[1], c[2]});
        d = {graph.Op(OpCode::kMultiply, {s[0], p}), graph.Op(OpCode::kMultiply, {s[1], p}),
             graph.Op(OpCode::kMultiply, {s[2], p})};
        break;
      }
      case TransformKind::kShift:
        each(OpCode::kShift);
        break;
      case TransformKind::kShiftBack:
        each(OpCode::kShiftBack);
        break;
      // Renaming only, read from the source after each write as the step does.
      case TransformKind::kRotate:
        d[0] = regs[s_index][1];
        d[1] = regs[s_index][2];
        d[2] = regs[s_index][0];
        break;
      case TransformKind::kRotateBack:
        d[0] = regs[s_index][2];
        d[1] = regs[s_index][0];
        d[2] = regs[s_index][1];
        break;
      case TransformKind::kMultiply:
        each(OpCode::kMultiply);
        break;
      case TransformKind::kSine:
        each(OpCode::kSine);
        break;
      case TransformKind::kConditional: {
        const uint32_t t = graph.Op(OpCode::kSum, {c[0], c[1], c[2]});
        d = {graph.Op(OpCode::kSelect, {t, s[0], c[0]}), graph.Op(OpCode::kSelect, {t, s[1], c[1]}),
             graph.Op(OpCode::kSelect, {t, s[2], c[2]})};
        break;
      }
      case TransformKind::kComplement:
        d = {graph.Op(OpCode::kComplement, {s[0]}), graph.Op(OpCode::kComplement, {s[1]}),
             graph.Op(OpCode::kComplement, {s[2]})};
        break;
    }
  }
  return regs[0];
}

// Gives slots to values so that a slot is reused once its value has been read for the last time;
// the most recently freed slot first, as it is the likeliest still in the cache.
class SlotAllocator {
 public:
  uint32_t Take() {
    if (free_.empty()) return count_++;
    const uint32_t slot = free_.back();
    free_.pop_back();
    return slot;
  }
  void Give(uint32_t slot) { free_.push_back(slot); }
  uint32_t count() const { return count_; }

 private:
  std::vector<uint32_t> free_;
  uint32_t count_ = 0;
};

// Slot arrays and pixel words take about this much, so that a tile stays in the first-level cache.
constexpr size_t kTileBytes = 32 * 1024;
constexpr size_t kMinTile = 64;
constexpr size_t kMaxTile = 1024;

size_t TileFloats(size_t slot_count, int32_t width) {
  size_t tile = kTileBytes / (sizeof(float) * (slot_count + 1));
  tile = std::min(std::max(tile, kMinTile), kMaxTile);
  const size_t row = (static_cast<size_t>(width) + kMaxVectorFloats - 1) / kMaxVectorFloats;
  tile = std::min(tile / kMaxVectorFloats, std::max<size_t>(row, 1)) * kMaxVectorFloats;
  return tile;
}

}  // namespace

float EvaluateOp(OpCode code, const float* in) {
  switch (code) {
    case OpCode::kMultiply:
      return in[0] * in[1];
    case OpCode::kShift: {
      const float v = in[0] + in[1];
      return v >= 1.f ? v - 1.f : v;
    }
    case OpCode::kShiftBack: {
      const float v = in[0] - in[1];
      return v <= 0.f ? v + 1.f : v;
    }
    case OpCode::kComplement:
      return 1.f - in[0];
    case OpCode::kSine:
      return SineStep((20.f * in[0]) * in[1]);
    case OpCode::kDot:
      return (in[0] * in[3] + in[1] * in[4]) + in[2] * in[5];
    case OpCode::kSum:
      return (in[0] + in[1]) + in[2];
    case OpCode::kSelect:
      return in[0] > 0.5f ? in[1] : in[2];
    case OpCode::kColumn:
    case OpCode::kBroadcast:
      break;
  }
  return 0.f;
}

RenderProgram::RenderProgram(const FormulaView& formula) {
  ValueGraph graph;
  const Components colour = TraceSteps(formula, graph);
  const std::vector<Node>& nodes = graph.nodes();

  std::vector<bool> live(nodes.size(), false);
  for (uint32_t id : colour) live[id] = true;
  for (size_t id = nodes.size(); id-- > 0;) {
    if (!live[id] || nodes[id].leaf != Leaf::kOp) continue;
    for (uint32_t k = 0; k < Arity(nodes[id].code); ++k) live[nodes[id].in[k]] = true;
  }

  // Constants and per-row values live in the uniforms, the per-row ones computed in node order.
  // The row seed comes first, whether or not anything reads it.
  std::vector<uint32_t> uniform(nodes.size(), kNone);
  uniform[graph.row_seed()] = kRowSeedUniform;
  initial_uniforms_.push_back(0.f);
  for (size_t id = 0; id < nodes.size(); ++id) {
    const Node& node = nodes[id];
    if (!live[id] || node.level == Level::kPixel || node.leaf == Leaf::kRowSeed) continue;
    uniform[id] = static_cast<uint32_t>(initial_uniforms_.size());
    initial_uniforms_.push_back(node.value);
    if (node.leaf != Leaf::kOp) continue;
    RowOp op = {node.code, uniform[id], {0, 0, 0, 0, 0, 0}};
    for (uint32_t k = 0; k < Arity(node.code); ++k) op.in[k] = uniform[node.in[k]];
    row_ops_.push_back(op);
  }

  // The tile's ops in node order, each defining one value (op i defines value i); a uniform value
  // that a pixel op reads is broadcast to a slot before its first reader.
  std::vector<uint32_t> value_of(nodes.size(), kNone);
  std::vector<PixelOp> ops;
  const auto pixel_value = [&](uint32_t id) {
    if (value_of[id] == kNone) {
      ops.push_back({OpCode::kBroadcast, 0, {uniform[id], 0, 0, 0, 0, 0}});
      value_of[id] = static_cast<uint32_t>(ops.size() - 1);
    }
    return value_of[id];
  };
  for (size_t id = 0; id < nodes.size(); ++id) {
    const Node& node = nodes[id];
    if (!live[id] || node.level != Level::kPixel) continue;
    PixelOp op = {node.code, 0, {0, 0, 0, 0, 0, 0}};
    if (node.leaf == Leaf::kOp) {
      for (uint32_t k = 0; k < Arity(node.code); ++k) op.in[k] = pixel_value(node.in[k]);
    }
    ops.push_back(op);
    value_of[id] = static_cast<uint32_t>(ops.size() - 1);
  }
  uint32_t colour_value[3];
  for (int k = 0; k < 3; ++k) colour_value[k] = pixel_value(colour[k]);

  // Slots: an op's inputs read for the last time are freed before its output takes one, which is
  // safe because every kernel reads a lane before it writes that lane.
  const size_t count = ops.size();
  std::vector<size_t> last_read(count, 0);
  for (size_t i = 0; i < count; ++i) {
    if (ops[i].code == OpCode::kColumn || ops[i].code == OpCode::kBroadcast) continue;
    for (uint32_t k = 0; k < Arity(ops[i].code); ++k) last_read[ops[i].in[k]] = i;
  }
  for (uint32_t value : colour_value) last_read[value] = count;
  std::vector<uint32_t> slot_of(count, kNone);
  SlotAllocator slots;
  for (size_t i = 0; i < count; ++i) {
    PixelOp& op = ops[i];
    if (op.code != OpCode::kColumn && op.code != OpCode::kBroadcast) {
      const uint32_t arity = Arity(op.code);
      uint32_t values[6];
      std::copy(op.in, op.in + arity, values);
      for (uint32_t k = 0; k < arity; ++k) op.in[k] = slot_of[values[k]];
      for (uint32_t k = 0; k < arity; ++k) {
        // An input read twice by the same op is freed once.
        if (last_read[values[k]] == i && slot_of[values[k]] != kNone) {
          slots.Give(slot_of[values[k]]);
          slot_of[values[k]] = kNone;
        }
      }
    }
    slot_of[i] = slots.Take();
    op.out = slot_of[i];
  }
  for (int k = 0; k < 3; ++k) colour_[k] = slot_of[colour_value[k]];
  slot_count_ = slots.count();
  pixel_ops_ = std::move(ops);
}

void RenderProgram::BeginRow(float y, float* uniforms) const {
  uniforms[kRowSeedUniform] = y;
  for (const RowOp& op : row_ops_) {
    float in[6];
    for (uint32_t k = 0; k < Arity(op.code); ++k) in[k] = uniforms[op.in[k]];
    uniforms[op.out] = EvaluateOp(op.code, in);
  }
}

namespace {

// The tile loop over the rows that next_row hands out (false when none is left); plain_rest
// renders them by the per-pixel loop instead when the thread's own arrays cannot be had.
template <typename NextRow, typename PlainRest>
void RenderWithProgram(KernelSet set, const RenderProgram& program, const PixelBuffer& pixels,
                       const bool* stop, NextRow next_row, PlainRest plain_rest) {
  // The thread's own, allocated once for the band: the row's values, every slot array and the
  // tile's pixel words.
  std::vector<float> uniforms;
  std::vector<float> arena;
  size_t tile = 0;
  try {
    uniforms = program.initial_uniforms();
    tile = TileFloats(program.slot_count(), pixels.width);
    arena.resize((program.slot_count() + 1) * tile + kMaxVectorFloats);
  } catch (const std::bad_alloc&) {
    // The per-pixel loop needs only the registers.
    plain_rest();
    return;
  }
  void* base = arena.data();
  size_t space = arena.size() * sizeof(float);
  float* slots = static_cast<float*>(
      std::align(kVectorAlignment, (program.slot_count() + 1) * tile * sizeof(float), base, space));

  TileJob job;
  job.ops = program.pixel_ops().data();
  job.op_count = program.pixel_ops().size();
  job.slots = slots;
  job.slot_floats = tile;
  job.uniforms = uniforms.data();
  std::copy(program.colour(), program.colour() + 3, job.colour);
  job.words = reinterpret_cast<uint32_t*>(slots + program.slot_count() * tile);
  job.width = static_cast<float>(pixels.width);
  const Kernels& kernels = KernelsFor(set);

  const float height = static_cast<float>(pixels.height);
  int32_t y;
  // The destructor sets the flag; it is read afresh before every row.
  while (!*static_cast<const volatile bool*>(stop) && next_row(&y)) {
    program.BeginRow(static_cast<float>(y) / height, uniforms.data());
    uint8_t* row = pixels.data + static_cast<ptrdiff_t>(y) * pixels.stride;
    for (int32_t x0 = 0; x0 < pixels.width; x0 += static_cast<int32_t>(tile)) {
      const size_t n = std::min(tile, static_cast<size_t>(pixels.width - x0));
      job.x0 = x0;
      job.count = (n + kMaxVectorFloats - 1) / kMaxVectorFloats * kMaxVectorFloats;
      kernels.run_tile(job);
      std::memcpy(row + 4 * static_cast<ptrdiff_t>(x0), job.words, 4 * n);
    }
  }
}

}  // namespace

void RenderRowsWithProgram(KernelSet set, const RenderProgram& program, const PixelBuffer& pixels,
                           RowRange rows, const FormulaView& formula, const bool* stop) {
  if (rows.begin >= rows.end) return;
  int32_t next = rows.begin;
  RenderWithProgram(
      set, program, pixels, stop,
      [&next, rows](int32_t* y) {
        if (next >= rows.end) return false;
        *y = next++;
        return true;
      },
      [&] { RenderRowsPlain(pixels, rows, formula, stop); });
}

void RenderQueuedRowsWithProgram(KernelSet set, const RenderProgram& program,
                                 const PixelBuffer& pixels, RowQueue* rows,
                                 const FormulaView& formula, const bool* stop) {
  RenderWithProgram(
      set, program, pixels, stop, [rows](int32_t* y) { return rows->Take(y); },
      [&] {
        int32_t y;
        while (!*static_cast<const volatile bool*>(stop) && rows->Take(&y))
          RenderRowsPlain(pixels, RowRange{y, y + 1}, formula, stop);
      });
}

void RenderRowsWith(KernelSet set, const PixelBuffer& pixels, RowRange rows,
                    const FormulaView& formula, const bool* stop) {
  if (rows.begin >= rows.end || !FormulaFits(formula)) return;
  std::unique_ptr<RenderProgram> program;
  try {
    program.reset(new RenderProgram(formula));
  } catch (const std::bad_alloc&) {
    RenderRowsPlain(pixels, rows, formula, stop);
    return;
  } catch (const std::length_error&) {
    // A register count too large for the value tables.
    RenderRowsPlain(pixels, rows, formula, stop);
    return;
  }
  RenderRowsWithProgram(set, *program, pixels, rows, formula, stop);
}

}  // namespace vormalin
