// The processor's side of the scheduler: the running thread's use of it
// (cpu.h), deadlines that stop it inside its code, the drawn early wake-ups,
// and what every thread has used.
#include <algorithm>
#include <vector>

#include "sim/model/kernel/cpu.h"
#include "sim/model/kernel/scheduler.h"

namespace sim {

void Scheduler::preempt_here(bool at_deadline) {
  Thread* t = current_;
  settle();
  if (at_deadline && now_us_ >= limit_us_) {
    stopped_at_limit_ = true;
  }
  t->state = ThreadState::ready;
  ready_.push_front(t);
  t->fiber->suspend();
}

void Scheduler::arm() {
  uint64_t deadline_us = limit_us_;
  if (!timers_.empty()) {
    deadline_us = std::min(deadline_us, timers_.top()->at_us);
  }
  int64_t budget = 0;
  if (!settings_.preempt_in_code) {
    budget = INT64_MAX / 4;
  } else if (deadline_us > now_us_) {
    const uint64_t span_us = std::min<uint64_t>(deadline_us - now_us_, uint64_t{1} << 40);
    budget = static_cast<int64_t>(span_us * kCyclesPerUs - frac_cycles_);
  }
  armed_cycles_ = budget;
  cpu_state().budget_cycles = budget;
}

void Scheduler::settle() {
  if (current_ == nullptr) {
    return;
  }
  CpuState& cpu = cpu_state();
  const int64_t used = armed_cycles_ - cpu.budget_cycles;
  armed_cycles_ = cpu.budget_cycles;
  if (used <= 0) {
    return;
  }
  current_->cpu.cycles += static_cast<uint64_t>(used);
  const uint64_t total = frac_cycles_ + static_cast<uint64_t>(used);
  now_us_ += total / kCyclesPerUs;
  frac_cycles_ = total % kCyclesPerUs;
  calls_at_instant_ = 0;
}

void Scheduler::charge(uint64_t cycles) {
  CpuState& cpu = cpu_state();
  while (static_cast<int64_t>(cycles) > cpu.budget_cycles) {
    const uint64_t part = cpu.budget_cycles > 0 ? static_cast<uint64_t>(cpu.budget_cycles) : 0;
    cpu.budget_cycles -= static_cast<int64_t>(part);
    cycles -= part;
    // The deadline has come: its timers fire, and this thread goes on only
    // once nothing more urgent is ready (arm() gives it a new budget).
    preempt_here(true);
  }
  cpu.budget_cycles -= static_cast<int64_t>(cycles);
}

void Scheduler::compute_current(uint64_t cycles) {
  require_current("computing");
  charge(cycles);
  settle();
}

void Scheduler::catch_up() {
  if (current_ == nullptr) {
    return;
  }
  settle();
  // Only a timer that has fallen due stops the caller here: code that takes
  // no processor time may go on at the end of a run, as it always could.
  if (!timers_.empty() && timers_.top()->at_us <= now_us_) {
    preempt_here(false);
  }
}

void Scheduler::early_wake() {
  CpuState& cpu = cpu_state();
  cpu.checkpoints_to_early_wake = 1 + rng_() % (2 * settings_.early_wake_mean_checkpoints);
  settle();
  // A jittered sleep (a delay, a call's latency) of a more urgent thread
  // whose nominal end has passed, and which would otherwise end later within
  // the model's jitter, may as well end now: on the console a sleep can run
  // late, never short of its nominal end. Exact waits (the vertical blank, a
  // timeout) never move. Candidates in id order, so that the draw is the
  // seed's.
  // The list is gone before this thread gives up the processor: a thread
  // that is never resumed (the console's end) would keep it for good.
  Thread* woken = nullptr;
  {
    // This runs every few dozen checkpoints in the busiest draws: only the
    // few candidates are put in order, not every thread.
    std::vector<Thread*> candidates;
    for (const auto& [id, owned] : threads_) {
      Thread* t = owned.get();
      if (t->state == ThreadState::waiting && t->jittered_sleep && t->queue == nullptr &&
          t->wake.slot != Timer::kNotQueued &&
          t->priority < current_->priority && t->nominal_wake_us <= now_us_) {
        candidates.push_back(t);
      }
    }
    if (candidates.empty()) {
      return;
    }
    std::sort(candidates.begin(), candidates.end(), [](const Thread* a, const Thread* b) { return a->id < b->id; });
    woken = candidates[static_cast<std::size_t>(rng_() % candidates.size())];
  }
  wake(woken, woken->wake_result);
  preempt_here(false);
}

void Scheduler::set_metered_routines(std::vector<MeteredRoutine*> routines) {
  metered_ = std::move(routines);
  metered_begin_ = UINTPTR_MAX;
  metered_end_ = 0;
  for (const MeteredRoutine* r : metered_) {
    for (const MeteredRoutine::Range& range : r->ranges) {
      metered_begin_ = std::min(metered_begin_, range.begin);
      metered_end_ = std::max(metered_end_, range.end);
    }
  }
  // A thread can only be inside a routine of a module still loaded.
  for (auto& [id, t] : threads_) {
    if (t->cpu.routine != nullptr &&
        std::find(metered_.begin(), metered_.end(), t->cpu.routine) == metered_.end()) {
      t->cpu.routine = nullptr;
    }
  }
}

std::vector<CpuUse> Scheduler::cpu_use() const {
  std::vector<CpuUse> use;
  for (const auto& [id, record] : retired_cpu_) {
    use.push_back(record);
  }
  for (const auto& [id, t] : threads_) {
    use.push_back({id, t->name, t->priority, t->cpu.cycles});
  }
  std::sort(use.begin(), use.end(), [](const CpuUse& a, const CpuUse& b) { return a.id < b.id; });
  return use;
}

uint64_t Scheduler::cpu_cycles(int32_t id) const {
  if (Thread* t = thread(id)) {
    return t->cpu.cycles;
  }
  auto it = retired_cpu_.find(id);
  return it != retired_cpu_.end() ? it->second.cycles : 0;
}

}  // namespace sim
