// The scheduler of the simulated console: one CPU, strict priorities, a
// virtual clock, threads on fibers, timers and events.
//
// Exactly one simulated thread runs at a time: the most urgent ready one
// (lower number = more urgent), first in, first out within a level. A thread
// runs until it blocks, a call of its own readies a more urgent thread, or a
// more urgent thread's wait ends while it computes; there is no time slicing.
// A thread that becomes ready queues behind its level; one preempted goes back
// to the front of its level.
//
// Time is virtual, in microseconds. It moves while a thread uses the
// processor (plugin code and modelled work, sim/model/kernel/cpu.h), and while
// no thread is ready it jumps straight to the next timer. A thread computing
// when a timer falls due stops at that instant; the timer's thread wakes and
// its events run in scheduler context (no current thread), in the order they
// were set, and then the most urgent ready thread runs. The scheduler is
// single-threaded on the host: only the host thread that runs run_until() may
// use it.
//
// Blocking calls (block_current, sleep_current_*, delay_current) may only be
// made from a simulated thread; anything else may also be called from test code
// or from an event between runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/threadman.h"
#include "sim/model/kernel/ready_queue.h"
#include "sim/model/kernel/thread.h"
#include "sim/model/kernel/timer_heap.h"
#include "sim/model/kernel/uids.h"

namespace sim {

// How sceKernelDelayThread turns a request into a sleep. The defaults are the
// console's: under 200 us takes 210 us (0 included, which still yields), any
// other request 10 us more than asked.
struct DelayRounding {
  uint32_t short_below_us = 200;
  uint32_t short_takes_us = 210;
  uint32_t extra_us = 10;
};

struct SchedulerSettings {
  DelayRounding delay;
  // Extra time on every sleep's wake-up, drawn uniformly from [0, jitter_max_us]
  // with the console's seeded generator; 0 turns jitter off.
  uint32_t jitter_max_us = 0;
  // Host stack of each simulated thread. The console's stack sizes are far too
  // small for host code (and the sanitizers' larger frames) running on them.
  std::size_t host_stack_bytes = 512 * 1024;
  // A thread that makes this many platform calls without time moving is taken
  // for a live lock (a loop that never blocks), which would hang the run.
  uint64_t calls_per_instant_limit = 10'000'000;
  // Randomized interleavings: after a drawn number of plugin checkpoints
  // (uniform in [1, 2 * early_wake_mean_checkpoints]) a thread more urgent
  // than the running one whose jittered sleep is past its nominal end wakes
  // now instead of when the jitter drawn for it runs out. 0 turns it off.
  uint64_t early_wake_mean_checkpoints = 0;
  // With this off, plugin code still takes its time but is never stopped
  // inside: a deadline that passes while it computes is seen at its next
  // platform call, as a simulator without checkpoints would (for showing
  // what preemption inside code finds).
  bool preempt_in_code = true;
};

// The processor time one thread has used.
struct CpuUse {
  int32_t id = 0;
  std::string name;
  int32_t priority = 0;
  uint64_t cycles = 0;
};

struct Event {
  Timer timer;
  uint64_t id = 0;
  std::function<void()> fn;
};

class Scheduler {
 public:
  Scheduler(const SchedulerSettings& settings, Uids& uids, std::mt19937_64& rng);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  uint64_t now_us() const { return now_us_; }
  const SchedulerSettings& settings() const { return settings_; }

  // Runs threads and timers until the clock reaches limit_us and nothing is
  // ready at that instant, then sets the clock to limit_us. A thread still
  // computing at limit_us stops there, at the front of its level, and goes on
  // in the next run. Returns whether anything is left that can ever run (a
  // pending timer or event).
  bool run_until(uint64_t limit_us);

  // Threads, with the console's results (platform/errors.h).
  int32_t create_thread(const char* name, SceKernelThreadEntry entry, int32_t priority,
                        int32_t stack_size_bytes, uint32_t attribute);
  int32_t start_thread(int32_t id, uint32_t arg_length, void* arg_pointer);
  // Ends the calling thread; with delete_it its id is gone at once, else it
  // becomes dormant and can be started again.
  [[noreturn]] void exit_current(int32_t status, bool delete_it);
  int32_t terminate_delete(int32_t id);

  // The calling thread sleeps as sceKernelDelayThread does (rounding, jitter).
  int32_t delay_current(uint32_t delay_us);
  // The calling thread sleeps exactly until t_us (no rounding, no jitter).
  void sleep_current_until(uint64_t t_us);
  // The calling thread sleeps us microseconds, plus jitter if asked.
  void sleep_current_for(uint64_t us, bool with_jitter);

  // Blocks the calling thread in queue (if not null) until wake() picks it, or
  // until *deadline_us (if not null), when the wait returns timeout_result.
  int32_t block_current(WaitQueue* queue, const uint64_t* deadline_us, int32_t timeout_result);
  // Readies a waiting thread, taking it out of its queue and timer; its wait
  // returns result. The caller is not preempted here (see yield_to_more_urgent).
  void wake(Thread* t, int32_t result);

  // Called as a platform call returns: if a more urgent thread is ready, the
  // caller goes back to the front of its level and that thread runs.
  void yield_to_more_urgent();

  // The calling thread keeps the processor busy for cycles, as code running
  // that long does: the clock moves with it, and a more urgent thread whose
  // wait ends meanwhile runs at that instant before the caller goes on.
  void compute_current(uint64_t cycles);
  // The checkpoint's slow paths (cpu.cpp): the running thread uses more
  // cycles than it had left before the next deadline; the drawn early wake-up.
  void charge(uint64_t cycles);
  void early_wake();
  // Brings the clock up to the running thread's use of the processor and
  // hands the processor over if a deadline has come; platform calls do this
  // as they begin, so that what they see and record is the current time.
  void catch_up();

  // The plugin routines charged by the call, not owned (Console keeps them).
  void set_metered_routines(std::vector<MeteredRoutine*> routines);

  // Processor time used by every thread there has been, by id.
  std::vector<CpuUse> cpu_use() const;
  uint64_t cpu_cycles(int32_t id) const;

  // Drops every thread without resuming it (the console's end).
  void drop_threads();

  // Counts a platform call toward the live-lock limit.
  void note_call();

  // Events in scheduler context. An event set in the past runs at the next
  // scheduling point. Returns an id for cancel(), never 0.
  uint64_t at(uint64_t t_us, std::function<void()> fn);
  bool cancel(uint64_t event_id);

  Thread* current() const { return current_; }
  int32_t current_id() const { return current_ != nullptr ? current_->id : 0; }
  Thread* require_current(const char* what) const;

  // Introspection for tests and devices.
  Thread* thread(int32_t id) const;
  int32_t find_thread(std::string_view name) const;  // first by id, or -1
  std::vector<int32_t> thread_ids() const;           // live threads, by id
  // The name a thread had, even after it was deleted; "" for id 0 or unknown.
  const std::string& thread_name(int32_t id) const;

 private:
  static void thread_body(void* arg);
  void run(Thread* t);
  void fire_due();
  void detach_wait(Thread* t);
  void abandon_wait(Thread* t);
  void erase(Thread* t);
  void arm();
  void settle();
  void preempt_here(bool at_deadline);

  SchedulerSettings settings_;
  Uids& uids_;
  std::mt19937_64& rng_;
  uint64_t now_us_ = 0;
  // Cycles used past now_us_ that make no whole microsecond yet.
  uint64_t frac_cycles_ = 0;
  // The running thread's budget as last armed or settled (cpu.h).
  int64_t armed_cycles_ = 0;
  uint64_t limit_us_ = UINT64_MAX;
  bool stopped_at_limit_ = false;
  uint64_t early_wake_countdown_ = 0;
  std::unordered_map<int32_t, CpuUse> retired_cpu_;
  std::vector<MeteredRoutine*> metered_;
  uintptr_t metered_begin_ = UINTPTR_MAX;
  uintptr_t metered_end_ = 0;
  uint64_t calls_at_instant_ = 0;
  Thread* current_ = nullptr;
  bool running_ = false;
  ReadyQueue ready_;
  TimerHeap timers_;
  std::unordered_map<int32_t, std::unique_ptr<Thread>> threads_;
  std::unordered_map<int32_t, std::string> names_;
  std::unordered_map<uint64_t, std::unique_ptr<Event>> events_;
  uint64_t next_event_id_ = 1;

  // Services the plugin never calls but the console has, for tests that hold
  // the model against recordings of the console (sim/model/kernel/kernel_extras.h).
 public:
  // Ends a thread that is ready or waiting (it leaves its wait without taking
  // anything) and leaves it dormant with exit status kThreadTerminated, so it
  // can be started again. 0 or the caller: kIllegalThid; dormant: kDormant.
  int32_t terminate(int32_t id);
  // Deletes a dormant thread. 0 means the caller, which is never dormant.
  int32_t delete_dormant(int32_t id);
  // The calling thread sleeps until woken; a wake-up sent while it was not
  // sleeping is kept and consumed by its next sleep, which then returns at once.
  int32_t sleep_current_until_woken();
  int32_t wake_up(int32_t id);
  // Blocks the caller until the thread ends (its exit status, or
  // kThreadTerminated) or the timeout passes; a dormant thread's exit status
  // at once (kDormant for one never started).
  int32_t wait_end(int32_t id, uint32_t* timeout_us);
  // Wake-ups kept for a thread that was not sleeping.
  int32_t pending_wakeups(int32_t id) const;

 private:
  void release_end_waiters(int32_t id, int32_t result);
  WaitQueue& sleepers();
  std::unique_ptr<WaitQueue> sleepers_;
  std::unordered_map<int32_t, std::unique_ptr<WaitQueue>> end_waiters_;
  std::unordered_map<int32_t, int32_t> wakeups_;
};

}  // namespace sim
