#include "sim/model/kernel/cpu.h"

#include <algorithm>

#include "sim/model/kernel/scheduler.h"

namespace sim {

namespace {

ThreadCpu g_scratch;
CpuState g_state = {INT64_MAX, 0, &g_scratch, nullptr, nullptr, UINTPTR_MAX, 0, 0};

// The next part of a metered call's cycles: an even share of them per
// checkpoint its last call hit. The first call pays them as it leaves.
inline uint64_t routine_step(ThreadCpu& t) {
  const uint64_t pay = std::min(t.routine->step_cycles, t.routine_debt);
  t.routine_debt -= pay;
  return pay;
}

// Leaves the routine: whatever of its cycles the even shares left unpaid.
// An optimiser may hoist an instruction or two of an inlined routine into a
// block shared with its caller; passing through such a block is no call, so
// a visit of fewer than kMinHitsPerCall checkpoints is charged as plain code.
inline uint64_t leave_routine(ThreadCpu& t) {
  MeteredRoutine& r = *t.routine;
  t.routine = nullptr;
  if (t.routine_hits < kMinHitsPerCall) {
    return t.routine_hits * kCyclesPerCheckpoint;
  }
  r.step_cycles = std::max<uint64_t>(r.cycles_per_call / t.routine_hits, 1);
  return t.routine_debt;
}

inline MeteredRoutine* routine_at(const CpuState& s, uintptr_t pc) {
  if (pc < s.routines_begin || pc >= s.routines_end || s.routines == nullptr) return nullptr;
  for (MeteredRoutine* r : *s.routines) {
    if (r->contains(pc)) return r;
  }
  return nullptr;
}

}  // namespace

CpuState& cpu_state() {
  return g_state;
}

ThreadCpu& cpu_idle_meter() {
  return g_scratch;
}

}  // namespace sim

// The checkpoint the compiler puts at the start of every basic block of a
// plugin module built for the simulator. It must stay cheap: it runs for
// every block the plugin executes, so it is built optimised and without the
// sanitizers' checks in every build (CMakeLists.txt).
extern "C" void __sanitizer_cov_trace_pc() {
  using namespace sim;
  CpuState& s = g_state;
  ++s.checkpoints;
  const auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  // This function's own frame sits a fixed distance below its caller's stack
  // pointer, so comparing it tells callee from caller.
  const auto sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  ThreadCpu& t = *s.thread;
  uint64_t cost = 0;
  bool inside = false;
  if (t.routine != nullptr) {
    if (sp < t.routine_sp || t.routine->contains(pc)) {
      ++t.routine_hits;
      cost = routine_step(t);
      inside = true;
    } else {
      cost = leave_routine(t);
    }
  }
  if (!inside) {
    if (MeteredRoutine* r = routine_at(s, pc)) {
      t.routine = r;
      t.routine_sp = sp;
      t.routine_debt = r->cycles_per_call;
      t.routine_hits = 1;
      cost += routine_step(t);
    } else {
      cost += kCyclesPerCheckpoint;
    }
  }
  if (static_cast<int64_t>(cost) <= s.budget_cycles) {
    s.budget_cycles -= static_cast<int64_t>(cost);
  } else {
    s.scheduler->charge(cost);
  }
  if (s.checkpoints_to_early_wake != 0 && --s.checkpoints_to_early_wake == 0) {
    s.scheduler->early_wake();
  }
}
