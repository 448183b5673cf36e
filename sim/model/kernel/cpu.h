// The console's processor as the simulated console charges it: plugin code
// takes CPU time while it runs, and a more urgent thread that becomes ready
// meanwhile takes the processor at that instant.
//
// Console code built into a plugin module for the simulator is compiled with
// a checkpoint at the start of every basic block (-fsanitize-coverage=
// trace-pc); the checkpoint function lives here, outside the plugin. Each
// checkpoint charges the running thread some CPU cycles, and once the thread
// has used up the cycles left before the scheduler's next deadline (a timer,
// the end of a run, a drawn early wake-up) it hands the processor back to the
// scheduler right there, inside the plugin's code; it resumes exactly at that
// checkpoint later. Modules built without checkpoints take no CPU time.
//
// What a stretch of code costs must not depend on the host: checkpoints per
// frame differ tenfold between an optimised build, a sanitizer build and the
// skin forms the host may pick. So the plugin's heavy routines are metered by
// name (MeteredRoutine): a call of one costs its calibrated console cycles,
// spread over the checkpoints it hits, whatever the host runs inside it.
// A routine's cycles are paid as its checkpoints pass, an even share each (by
// the checkpoints its last call hit), and what is left as it returns. Every
// other checkpoint costs kCyclesPerCheckpoint, the console's cost of an
// average basic block. The figures and their calibration: docs/console-time.md.
//
// Only the scheduler arms and reads the meter (sim/model/kernel/scheduler.h);
// the checkpoint runs on simulated threads' fibers, in one host thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The console's clock and the cost of its instructions.
inline constexpr uint64_t kCpuHz = 333'000'000;
inline constexpr uint64_t kCyclesPerUs = kCpuHz / 1'000'000;
// Cycles per instruction, as a fraction: an in-order single-issue core whose
// pixel loops stream frames larger than its 16 KiB data cache.
inline constexpr uint64_t kCpiNumerator = 3;
inline constexpr uint64_t kCpiDenominator = 2;
// Console instructions of an average basic block outside the metered routines.
inline constexpr uint64_t kInstructionsPerCheckpoint = 8;

constexpr uint64_t cycles_of_instructions(uint64_t instructions) {
  return instructions * kCpiNumerator / kCpiDenominator;
}
inline constexpr uint64_t kCyclesPerCheckpoint = cycles_of_instructions(kInstructionsPerCheckpoint);
// A metered routine's every call loops over many blocks; a visit of fewer
// checkpoints than this is no call of it (cpu.cpp).
inline constexpr uint64_t kMinHitsPerCall = 2;

// A routine of the plugin charged by the call: its code (the function's own
// address ranges, out of line or inlined, found in the module's debug
// information) and what one call costs on the console.
struct MeteredRoutine {
  struct Range {
    uintptr_t begin;
    uintptr_t end;
  };
  std::string name;
  uint64_t cycles_per_call = 0;
  std::vector<Range> ranges;
  // Cycles each checkpoint of a call pays: an even share by the checkpoints
  // its last call hit; 0 before the first call, which pays as it returns.
  uint64_t step_cycles = 0;

  bool contains(uintptr_t pc) const {
    for (const Range& r : ranges) {
      if (pc >= r.begin && pc < r.end) return true;
    }
    return false;
  }
};

// A thread's use of the processor.
struct ThreadCpu {
  uint64_t cycles = 0;  // used so far
  // The metered routine the thread is inside, if any: its stack pointer at
  // entry (callees run below it), cycles still to charge, checkpoints so far.
  MeteredRoutine* routine = nullptr;
  uintptr_t routine_sp = 0;
  uint64_t routine_debt = 0;
  uint64_t routine_hits = 0;
};

class Scheduler;

// The process-wide state the checkpoint reads: the running thread's meter
// and how many cycles it may still use before the scheduler must look. Only
// the scheduler writes it; with no simulated thread running, the budget is
// unlimited and checkpoints charge a scratch meter nobody reads.
struct CpuState {
  int64_t budget_cycles = INT64_MAX;
  // Checkpoints until a drawn early wake-up, or 0 for none.
  uint64_t checkpoints_to_early_wake = 0;
  ThreadCpu* thread = nullptr;
  Scheduler* scheduler = nullptr;
  // The metered routines of every loaded module, looked up by address.
  const std::vector<MeteredRoutine*>* routines = nullptr;
  uintptr_t routines_begin = UINTPTR_MAX;
  uintptr_t routines_end = 0;
  uint64_t checkpoints = 0;  // all checkpoints hit, for the benchmark's figures
};

CpuState& cpu_state();
// The meter checkpoints charge while no simulated thread runs.
ThreadCpu& cpu_idle_meter();

}  // namespace sim
