// The formula optimiser: drops the steps that cannot reach register 0 and those of no known kind,
// in one backward walk over the steps with the set of registers whose value is still needed.
#include <cstdint>
#include <deque>
#include <vector>

#include "src/render_steps.h"
#include "src/vormalin_instance.h"

namespace vormalin {

void VormalinInstance::OptimizeFormula() {
  std::deque<int32_t> kept_transform;
  std::deque<int32_t> kept_dest;
  std::deque<int32_t> kept_source;
  std::deque<int32_t> kept_control;
  // A negative count has no registers, like 0: every step of a known kind then fails the
  // destination check below.
  std::vector<bool> live(num_registers_ > 0 ? static_cast<size_t>(num_registers_) : 0, false);
  if (!live.empty()) live[0] = true;

  const size_t steps = transform_.size();
  for (size_t j = steps; j-- > 0;) {
    // Bounds-tested reads: an array shorter than transform_ raises std::out_of_range at the very
    // first position, before anything is written.
    const int32_t kind = transform_.at(j);
    const int32_t dest = dest_.at(j);
    const int32_t source = source_.at(j);
    const int32_t control = control_.at(j);

    if (static_cast<uint32_t>(kind) > kLastTransformKind) continue;
    const bool reads_control = ReadsControl(kind);

    // Before the live test, so that an out-of-range destination raises std::out_of_range even on a
    // step that would be dropped. Nothing of the instance has been written yet.
    if (!live.at(static_cast<uint32_t>(dest))) continue;

    kept_transform.push_front(kind);
    kept_dest.push_front(dest);
    kept_source.push_front(source);
    kept_control.push_front(control);
    // Cleared before the reads are set, so a step that reads its own destination keeps it live.
    live[static_cast<uint32_t>(dest)] = false;
    if (static_cast<uint32_t>(source) < live.size()) live[static_cast<uint32_t>(source)] = true;
    if (reads_control && static_cast<uint32_t>(control) < live.size())
      live[static_cast<uint32_t>(control)] = true;
  }

  // Never longer than before, so no array reallocates and the rewrite cannot fail halfway.
  transform_.assign(kept_transform.begin(), kept_transform.end());
  dest_.assign(kept_dest.begin(), kept_dest.end());
  source_.assign(kept_source.begin(), kept_source.end());
  control_.assign(kept_control.begin(), kept_control.end());
}

}  // namespace vormalin
