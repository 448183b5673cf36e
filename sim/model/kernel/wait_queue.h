// A wait queue: simulated threads blocked until something wakes them, first
// in, first out. Devices use it for their blocking calls (a camera's frame
// read, a vertical blank); the kernel's semaphores are built on it.
//
// wait() may only be called on a simulated thread; the wake calls also from
// events and test code. A woken thread becomes ready (behind its level); the
// waker is preempted only as its platform call returns (sim/call.h). A thread
// terminated while it waits just leaves the queue; the owner hears of it
// through the abandon callback, if it set one. The queue must be empty when it
// is destroyed (the console deletes its threads before its devices).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/model/kernel/thread.h"

namespace sim {

class Console;

class WaitQueue {
 public:
  explicit WaitQueue(Console& console);
  ~WaitQueue();
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  // Blocks the calling thread until a wake call picks it; returns the value
  // that call gave. wait_count is kept for owners that wake by their own rule.
  int32_t wait(int32_t wait_count = 0);
  // As wait(), but at deadline_us the thread gives up and gets timeout_result.
  int32_t wait_until(uint64_t deadline_us, int32_t timeout_result, int32_t wait_count = 0);

  // Readies the longest waiter; false when nobody waits.
  bool wake_one(int32_t result = 0);
  // Readies every waiter in queue order; returns how many.
  std::size_t wake_all(int32_t result = 0);
  // Readies a given waiter of this queue.
  void wake(Thread* t, int32_t result);

  bool empty() const { return waiters_.empty(); }
  std::size_t size() const { return waiters_.size(); }
  Thread* front() const { return waiters_.front(); }

  // Called after a waiter left by being terminated.
  void set_abandon_callback(void (*callback)(void* owner), void* owner) {
    abandon_callback_ = callback;
    abandon_owner_ = owner;
  }

 private:
  friend class Scheduler;

  Console& console_;
  ThreadList waiters_;
  void (*abandon_callback_)(void* owner) = nullptr;
  void* abandon_owner_ = nullptr;
};

}  // namespace sim
