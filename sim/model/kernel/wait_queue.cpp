/*
 * Forwards blocking and waking to the console's scheduler, which as a friend moves threads into
 * and out of waiters_. Both wait calls store the waiter's count on the current thread before
 * blocking, so owners can read it while the thread waits.
 */
#include "sim/model/kernel/wait_queue.h"

#include "sim/model/kernel/console.h"
#include "sim/model/kernel/fatal.h"
#include "sim/model/kernel/scheduler.h"

namespace sim {

WaitQueue::WaitQueue(Console& console) : console_(console) {
}

WaitQueue::~WaitQueue() {
  if (!waiters_.empty()) {
    // A thread still queued would point at a dead queue through Thread::queue, so destroying a
    // non-empty queue stops the run.
    fatal("a wait queue was destroyed with %zu threads in it", waiters_.size());
  }
}

int32_t WaitQueue::wait(int32_t wait_count) {
  Scheduler& scheduler = console_.scheduler();
  scheduler.require_current("a wait")->wait_count = wait_count;
  return scheduler.block_current(this, nullptr, 0);
}

int32_t WaitQueue::wait_until(uint64_t deadline_us, int32_t timeout_result, int32_t wait_count) {
  Scheduler& scheduler = console_.scheduler();
  scheduler.require_current("a wait")->wait_count = wait_count;
  // The deadline is passed by address, and null selects the untimed wait.
  return scheduler.block_current(this, &deadline_us, timeout_result);
}

bool WaitQueue::wake_one(int32_t result) {
  Thread* t = waiters_.front();
  if (t == nullptr) {
    return false;
  }
  console_.scheduler().wake(t, result);
  return true;
}

std::size_t WaitQueue::wake_all(int32_t result) {
  std::size_t woken = 0;
  // The loop ends only because scheduler.wake takes each woken thread out of waiters_, so the next
  // front is a different thread or null.
  while (wake_one(result)) {
    ++woken;
  }
  return woken;
}

void WaitQueue::wake(Thread* t, int32_t result) {
  // Waking a thread through a queue it does not sit in is fatal.
  if (t->queue != this) {
    fatal("thread %d (%s) does not wait in this queue", t->id, t->name.c_str());
  }
  console_.scheduler().wake(t, result);
}

}  // namespace sim
