/*
 * Runs simulated threads one at a time on fibers and drives a virtual clock and a heap of timers.
 * run_until() loops over three steps: fire the timers that are due, which wakes sleepers and runs
 * events; resume the most urgent ready thread until it suspends; otherwise jump the clock to the
 * next timer. Threads move between dormant, ready, running and waiting. block_current() parks the
 * running thread in a wait queue, a timer or both, and wake() or detach_wait() takes it out again.
 * run() brackets each resume with arm() and settle(), which set the thread's cycle budget and then
 * charge what it used to the clock.
 */
#include "sim/model/kernel/scheduler.h"

#include <algorithm>
#include <utility>

#include "platform/errors.h"
#include "sim/model/kernel/code_runner.h"
#include "sim/model/kernel/console.h"
#include "sim/model/kernel/fatal.h"
#include "sim/model/kernel/wait_queue.h"

namespace sim {

Scheduler::Scheduler(const SchedulerSettings& settings, Uids& uids, std::mt19937_64& rng)
    : settings_(settings), uids_(uids), rng_(rng) {
  // The countdown is uniform in [1, 2 * mean]; for example, a mean of 4 gives 1 to 8 checkpoints.
  // It stays 0 when preemption inside code is off.
  if (settings_.early_wake_mean_checkpoints > 0 && settings_.preempt_in_code) {
    early_wake_countdown_ = 1 + rng_() % (2 * settings_.early_wake_mean_checkpoints);
  }
}

Scheduler::~Scheduler() {
  drop_threads();
}

void Scheduler::drop_threads() {
  // Suspended threads are dropped without being resumed: take each out of
  // whatever queue or timer holds it first, so that no device's queue is left
  // pointing at a freed thread.
  for (auto& [id, t] : threads_) {
    if (t->state == ThreadState::waiting) {
      detach_wait(t.get());
    }
  }
  threads_.clear();
}

bool Scheduler::run_until(uint64_t limit_us) {
  // Reentry from an event or a simulated thread would nest a second loop over the same queues.
  if (running_ || current_ != nullptr) {
    fatal("run_until() called while the console is already running");
  }
  running_ = true;
  limit_us_ = limit_us;
  for (;;) {
    // Due timers fire before anything is picked, so the threads they wake compete with those
    // already ready.
    fire_due();
    // preempt_here() sets this when a thread computing inside its code reaches limit_us_. That
    // thread is already back at the front of its level.
    if (stopped_at_limit_) {
      stopped_at_limit_ = false;
      break;
    }
    // After a thread runs, the loop goes round again, because its computing may have moved the
    // clock past more timers.
    if (Thread* next = ready_.pop_most_urgent()) {
      run(next);
      continue;
    }
    if (timers_.empty() || timers_.top()->at_us > limit_us) {
      break;
    }
    // Jumping to a timer lands on a whole microsecond, so the leftover cycles and the live-lock
    // count start over.
    if (timers_.top()->at_us > now_us_) {
      now_us_ = timers_.top()->at_us;
      frac_cycles_ = 0;
      calls_at_instant_ = 0;
    }
  }
  running_ = false;
  limit_us_ = UINT64_MAX;
  // The clock only moves forward. A thread that computed up to the limit leaves it there.
  if (limit_us > now_us_) {
    now_us_ = limit_us;
    frac_cycles_ = 0;
    calls_at_instant_ = 0;
  }
  // A ready thread alone does not count: only a pending timer or event makes this true.
  return !timers_.empty();
}

void Scheduler::run(Thread* t) {
  current_ = t;
  t->state = ThreadState::running;
  // The per-thread CPU state is filled in before the resume, so that checkpoints in plugin code
  // charge this thread and see its budget and routines.
  CpuState& cpu = cpu_state();
  cpu.thread = &t->cpu;
  cpu.scheduler = this;
  cpu.routines = &metered_;
  cpu.routines_begin = metered_begin_;
  cpu.routines_end = metered_end_;
  cpu.checkpoints_to_early_wake = early_wake_countdown_;
  arm();
  t->fiber->resume();
  settle();
  // The early-wake countdown carries over from thread to thread, so the draw goes on instead of
  // restarting with each resume.
  early_wake_countdown_ = cpu.checkpoints_to_early_wake;
  cpu.checkpoints_to_early_wake = 0;
  // Outside any thread the budget is effectively unlimited.
  cpu.budget_cycles = INT64_MAX;
  cpu.thread = &cpu_idle_meter();
  // Code outside the console's threads (a module's constructors as the next
  // console loads it) is charged to nobody, and must not look up routines
  // that this console may free before then.
  cpu.routines = nullptr;
  cpu.routines_begin = UINTPTR_MAX;
  cpu.routines_end = 0;
  current_ = nullptr;
  // A thread whose entry returned, or that called exit_current(), is dormant again. Its end
  // waiters get its exit status, and a thread that asked to be deleted is erased.
  if (t->fiber->finished()) {
    t->fiber.reset();
    t->state = ThreadState::dormant;
    release_end_waiters(t->id, t->exit_status);
    if (t->deleting) {
      erase(t);
    }
  }
}

void Scheduler::fire_due() {
  while (!timers_.empty() && timers_.top()->at_us <= now_us_) {
    Timer* timer = timers_.pop();
    // This is a thread's wake timer. It wakes with wake_result, which block_current() preset to
    // the timeout result.
    if (timer->thread != nullptr) {
      wake(timer->thread, timer->thread->wake_result);
      continue;
    }
    // The function is moved out first because erasing the event frees it. Running it after the
    // erase also lets it set or cancel other events safely.
    std::function<void()> fn = std::move(timer->event->fn);
    events_.erase(timer->event->id);
    fn();
  }
}

void Scheduler::thread_body(void* arg) {
  Thread* t = static_cast<Thread*>(arg);
  // The entry's return value becomes the exit status. run() notices the finished fiber once this
  // returns.
  t->exit_status = call_entry(Console::checked_current("a thread's entry"), t->entry, t->arg_length, t->arg_pointer);
}

int32_t Scheduler::create_thread(const char* name, SceKernelThreadEntry entry, int32_t priority,
                                 int32_t stack_size_bytes, uint32_t attribute) {
  if (name == nullptr || entry == nullptr) {
    return psp_error::kError;
  }
  if (priority < kPriorityMostUrgent || priority > kPriorityLeastUrgent) {
    return psp_error::kIllegalPriority;
  }
  auto t = std::make_unique<Thread>();
  t->id = uids_.take();
  // The name is cut to kThreadNameChars. names_ keeps a copy, so thread_name() still answers after
  // the thread is erased.
  t->name = std::string(name).substr(0, kThreadNameChars);
  t->priority = priority;
  t->attribute = attribute;
  t->stack_size_bytes = stack_size_bytes;
  t->entry = entry;
  // The wake timer points back at its thread, so fire_due() knows whom to wake.
  t->wake.thread = t.get();
  const int32_t id = t->id;
  names_[id] = t->name;
  threads_.emplace(id, std::move(t));
  return id;
}

int32_t Scheduler::start_thread(int32_t id, uint32_t arg_length, void* arg_pointer) {
  Thread* t = thread(id);
  if (t == nullptr) {
    return psp_error::kUnknownThid;
  }
  // Only a dormant thread with no fiber can start, so a running or waiting thread cannot be
  // started twice.
  if (t->state != ThreadState::dormant || t->fiber != nullptr) {
    return psp_error::kNotDormant;
  }
  t->arg_length = arg_length;
  // The argument bytes are copied into the thread's own buffer, and the entry receives that copy.
  // A null pointer or zero length is passed on unchanged.
  if (arg_pointer != nullptr && arg_length > 0) {
    const auto* bytes = static_cast<const uint8_t*>(arg_pointer);
    t->arg_copy.assign(bytes, bytes + arg_length);
    t->arg_pointer = t->arg_copy.data();
  } else {
    t->arg_copy.clear();
    t->arg_pointer = arg_pointer;
  }
  t->fiber = std::make_unique<Fiber>(settings_.host_stack_bytes, &Scheduler::thread_body, t);
  // Until the thread ends, its exit status reads kNotDormant.
  t->exit_status = psp_error::kNotDormant;
  t->state = ThreadState::ready;
  ready_.push_back(t);
  return 0;
}

void Scheduler::exit_current(int32_t status, bool delete_it) {
  Thread* t = require_current("sceKernelExitDeleteThread");
  // Cycles used so far are charged before the fiber leaves. The state change and any erase happen
  // in run() once the fiber has finished.
  settle();
  t->exit_status = status;
  t->deleting = delete_it;
  t->fiber->exit();
}

int32_t Scheduler::terminate_delete(int32_t id) {
  // 0 and the caller are refused, so the running thread never tears down its own fiber here.
  if (id == 0 || (current_ != nullptr && id == current_->id)) {
    return psp_error::kIllegalThid;
  }
  Thread* t = thread(id);
  if (t == nullptr) {
    return psp_error::kUnknownThid;
  }
  if (t->state == ThreadState::ready) {
    ready_.remove(t);
  } else if (t->state == ThreadState::waiting) {
    // abandon_wait() lets the queue's owner, such as a semaphore, reconsider the waiters that were
    // behind this thread.
    abandon_wait(t);
  }
  erase(t);
  return 0;
}

int32_t Scheduler::delay_current(uint32_t delay_us) {
  const DelayRounding& r = settings_.delay;
  // With the defaults, 0 or 150 us takes 210 us and 1000 us takes 1010 us.
  const uint64_t takes_us =
      delay_us < r.short_below_us ? r.short_takes_us : uint64_t{delay_us} + r.extra_us;
  sleep_current_for(takes_us, true);
  return 0;
}

void Scheduler::sleep_current_until(uint64_t t_us) {
  block_current(nullptr, &t_us, 0);
}

void Scheduler::sleep_current_for(uint64_t us, bool with_jitter) {
  // Settling first makes now_us_ include the cycles used before the call, so the deadline counts
  // from the true instant.
  settle();
  if (with_jitter && settings_.jitter_max_us > 0) {
    Thread* t = require_current("a sleep");
    t->jittered_sleep = true;
    // The nominal end is recorded before jitter is added, so early_wake() can tell when it has
    // passed. For example, 1000 us at 5000 with jitter_max_us 50 gives a nominal 6000 and a
    // deadline from 6000 to 6050.
    t->nominal_wake_us = now_us_ + us;
    us += rng_() % (uint64_t{settings_.jitter_max_us} + 1);
  }
  const uint64_t deadline_us = now_us_ + us;
  block_current(nullptr, &deadline_us, 0);
}

int32_t Scheduler::block_current(WaitQueue* queue, const uint64_t* deadline_us,
                                 int32_t timeout_result) {
  Thread* t = require_current("a blocking call");
  settle();
  t->state = ThreadState::waiting;
  // A timer that fires passes this preset value through fire_due(), while wake() overwrites it
  // with the waker's result.
  t->wake_result = timeout_result;
  if (queue != nullptr) {
    queue->waiters_.push_back(t);
    t->queue = queue;
  }
  if (deadline_us != nullptr) {
    // A deadline already past is clamped to now, so it fires at the next fire_due().
    timers_.push(&t->wake, std::max(*deadline_us, now_us_));
  }
  // This returns only when run() resumes the thread after it was woken.
  t->fiber->suspend();
  return t->wake_result;
}

void Scheduler::wake(Thread* t, int32_t result) {
  if (t->state != ThreadState::waiting) {
    // Waking a thread that is not waiting, for example a second wake of the same thread, is a
    // fatal error.
    fatal("woke thread %d (%s), which is not waiting", t->id, t->name.c_str());
  }
  detach_wait(t);
  t->wake_result = result;
  t->state = ThreadState::ready;
  ready_.push_back(t);
}

void Scheduler::detach_wait(Thread* t) {
  // Clearing the flag keeps early_wake() from picking a thread that is no longer in a jittered
  // sleep.
  t->jittered_sleep = false;
  if (t->queue != nullptr) {
    t->queue->waiters_.remove(t);
    t->queue = nullptr;
  }
  timers_.remove(&t->wake);
}

void Scheduler::abandon_wait(Thread* t) {
  // The queue is read before detach_wait() clears it, because the callback needs it.
  WaitQueue* queue = t->queue;
  detach_wait(t);
  if (queue != nullptr && queue->abandon_callback_ != nullptr) {
    queue->abandon_callback_(queue->abandon_owner_);
  }
}

void Scheduler::yield_to_more_urgent() {
  Thread* t = current_;
  // Lower numbers are more urgent, so a thread of equal priority does not preempt.
  if (t == nullptr || ready_.most_urgent() >= t->priority) {
    return;
  }
  preempt_here(false);
}

void Scheduler::note_call() {
  // settle() and clock jumps reset this count, so only calls made at a single instant add up.
  if (++calls_at_instant_ > settings_.calls_per_instant_limit) {
    fatal("%llu platform calls at %llu us without time moving: thread %d (%s) never blocks",
          static_cast<unsigned long long>(calls_at_instant_),
          static_cast<unsigned long long>(now_us_), current_id(),
          thread_name(current_id()).c_str());
  }
}

uint64_t Scheduler::at(uint64_t t_us, std::function<void()> fn) {
  auto event = std::make_unique<Event>();
  event->id = next_event_id_++;
  event->fn = std::move(fn);
  event->timer.event = event.get();
  // A time in the past is clamped to now. Event ids start at 1, so 0 is never returned.
  timers_.push(&event->timer, std::max(t_us, now_us_));
  const uint64_t id = event->id;
  events_.emplace(id, std::move(event));
  if (current_ != nullptr) {
    // A thread's call set a timer that may fall due before its budget ends.
    settle();
    arm();
  }
  return id;
}

bool Scheduler::cancel(uint64_t event_id) {
  auto it = events_.find(event_id);
  // Unknown ids and events that already fired both give false, because fire_due() erases an event
  // before running it.
  if (it == events_.end()) {
    return false;
  }
  timers_.remove(&it->second->timer);
  events_.erase(it);
  return true;
}

Thread* Scheduler::require_current(const char* what) const {
  if (current_ == nullptr) {
    fatal("%s needs a simulated thread, but none is running", what);
  }
  return current_;
}

Thread* Scheduler::thread(int32_t id) const {
  auto it = threads_.find(id);
  return it != threads_.end() ? it->second.get() : nullptr;
}

int32_t Scheduler::find_thread(std::string_view name) const {
  int32_t found = -1;
  for (const auto& [id, t] : threads_) {
    // Map order is arbitrary, so the lowest id among threads with equal names is kept explicitly.
    if (t->name == name && (found < 0 || id < found)) {
      found = id;
    }
  }
  return found;
}

std::vector<int32_t> Scheduler::thread_ids() const {
  std::vector<int32_t> ids;
  ids.reserve(threads_.size());
  for (const auto& [id, t] : threads_) {
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

const std::string& Scheduler::thread_name(int32_t id) const {
  // A static empty string keeps the returned reference valid.
  static const std::string none;
  auto it = names_.find(id);
  return it != names_.end() ? it->second : none;
}

void Scheduler::erase(Thread* t) {
  // The thread's processor use is recorded before it is freed, so cpu_use() and cpu_cycles() still
  // report it.
  retired_cpu_[t->id] = {t->id, t->name, t->priority, t->cpu.cycles};
  release_end_waiters(t->id, psp_error::kThreadTerminated);
  threads_.erase(t->id);
}

int32_t Scheduler::terminate(int32_t id) {
  if (id == 0 || (current_ != nullptr && id == current_->id)) {
    return psp_error::kIllegalThid;
  }
  Thread* t = thread(id);
  if (t == nullptr) {
    return psp_error::kUnknownThid;
  }
  if (t->state == ThreadState::dormant) {
    return psp_error::kDormant;
  }
  if (t->state == ThreadState::ready) {
    ready_.remove(t);
  } else if (t->state == ThreadState::waiting) {
    abandon_wait(t);
  }
  // Its frames are abandoned with its stack, as Call allows.
  t->fiber.reset();
  // The thread can be started again. Its kept wake-ups are dropped, and its end waiters see
  // kThreadTerminated.
  t->state = ThreadState::dormant;
  t->exit_status = psp_error::kThreadTerminated;
  wakeups_.erase(id);
  release_end_waiters(id, psp_error::kThreadTerminated);
  return 0;
}

int32_t Scheduler::delete_dormant(int32_t id) {
  // 0 means the caller, which is running and so fails the dormant test. With no current thread it
  // gives kIllegalThid.
  Thread* t = id == 0 ? current_ : thread(id);
  if (t == nullptr) {
    return id == 0 ? psp_error::kIllegalThid : psp_error::kUnknownThid;
  }
  if (t->state != ThreadState::dormant || t->fiber != nullptr) {
    return psp_error::kNotDormant;
  }
  wakeups_.erase(id);
  erase(t);
  return 0;
}

WaitQueue& Scheduler::sleepers() {
  if (sleepers_ == nullptr) {
    // The queue is made on first use, once a current console exists to own it.
    sleepers_ = std::make_unique<WaitQueue>(Console::checked_current("a sleep"));
  }
  return *sleepers_;
}

int32_t Scheduler::sleep_current_until_woken() {
  Thread* t = require_current("sceKernelSleepThread");
  auto kept = wakeups_.find(t->id);
  // A kept wake-up is consumed instead of sleeping. For example, two wake_up() calls while the
  // thread runs let its next two sleeps return 0 at once.
  if (kept != wakeups_.end() && kept->second > 0) {
    --kept->second;
    return 0;
  }
  return sleepers().wait();
}

int32_t Scheduler::wake_up(int32_t id) {
  Thread* t = id == 0 ? current_ : thread(id);
  if (t == nullptr) {
    return id == 0 ? psp_error::kIllegalThid : psp_error::kUnknownThid;
  }
  if (t->state == ThreadState::dormant) {
    return psp_error::kDormant;
  }
  // Only a thread waiting in the sleepers queue is woken now. A thread waiting on anything else
  // has the wake-up counted instead.
  if (t->state == ThreadState::waiting && sleepers_ != nullptr && t->queue == sleepers_.get()) {
    wake(t, 0);
  } else {
    ++wakeups_[t->id];
  }
  return 0;
}

int32_t Scheduler::pending_wakeups(int32_t id) const {
  auto it = wakeups_.find(id);
  return it != wakeups_.end() ? it->second : 0;
}

int32_t Scheduler::wait_end(int32_t id, uint32_t* timeout_us) {
  Thread* self = require_current("sceKernelWaitThreadEnd");
  if (id == 0 || id == self->id) {
    return psp_error::kIllegalThid;
  }
  Thread* t = thread(id);
  if (t == nullptr) {
    return psp_error::kUnknownThid;
  }
  if (t->state == ThreadState::dormant) {
    return t->exit_status;
  }
  std::unique_ptr<WaitQueue>& queue = end_waiters_[id];
  if (queue == nullptr) {
    queue = std::make_unique<WaitQueue>(Console::checked_current("sceKernelWaitThreadEnd"));
  }
  if (timeout_us == nullptr) {
    return queue->wait();
  }
  const uint64_t deadline_us = now_us_ + *timeout_us;
  const int32_t result = queue->wait_until(deadline_us, psp_error::kWaitTimeout);
  *timeout_us = deadline_us > now_us_ ? static_cast<uint32_t>(deadline_us - now_us_) : 0;
  return result;
}

void Scheduler::release_end_waiters(int32_t id, int32_t result) {
  auto it = end_waiters_.find(id);
  if (it != end_waiters_.end()) {
    it->second->wake_all(result);
  }
}

}  // namespace sim
