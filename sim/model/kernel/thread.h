// A simulated thread as the scheduler keeps it, and the intrusive lists that
// hold threads (a priority level of the ready queue, or a wait queue).
//
// Tests and devices may read id, name, priority, state and queue; only the
// scheduler writes them. A thread is in at most one list at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/threadman.h"
#include "sim/model/kernel/cpu.h"
#include "sim/model/kernel/fiber.h"

namespace sim {

struct Thread;
struct Event;
class WaitQueue;

// The priority of the system's module loader thread.
inline constexpr int32_t kLoaderPriority = 32;

// The characters of a name the kernel keeps (a recorded 64-character name
// came back cut to these).
inline constexpr std::size_t kThreadNameChars = 31;

enum class ThreadState : uint8_t {
  dormant,  // created, or its entry returned; a start makes it ready
  ready,
  running,
  waiting,  // in a sleep, a wait queue, a call's latency, or a wait with a deadline
};

// An entry of the timer heap: a thread's deadline or an event.
struct Timer {
  static constexpr std::size_t kNotQueued = static_cast<std::size_t>(-1);
  uint64_t at_us = 0;
  uint64_t seq = 0;  // ties at one instant go in the order they were set
  std::size_t slot = kNotQueued;
  Thread* thread = nullptr;
  Event* event = nullptr;
};

struct Thread {
  int32_t id = 0;
  std::string name;
  int32_t priority = 0;
  uint32_t attribute = 0;
  int32_t stack_size_bytes = 0;  // as asked for; the host stack is larger
  SceKernelThreadEntry entry = nullptr;

  // What the entry receives: the length and a pointer to the thread's own
  // copy of the caller's argument bytes, as the console copies them.
  uint32_t arg_length = 0;
  void* arg_pointer = nullptr;
  std::vector<uint8_t> arg_copy;

  ThreadState state = ThreadState::dormant;
  bool deleting = false;  // exited with deletion; freed once off its stack
  // What the console reports as the thread's exit status: kDormant until its
  // first start, kNotDormant while it lives, then what it returned or exited
  // with, or kThreadTerminated (the console's recordings show each).
  int32_t exit_status = psp_error::kDormant;

  Thread* prev = nullptr;
  Thread* next = nullptr;
  WaitQueue* queue = nullptr;  // the wait queue it sits in, if any
  Timer wake;                  // its deadline while waiting with one
  int32_t wake_result = 0;     // what the wait returns
  bool jittered_sleep = false; // in a sleep whose end the model jitters
  uint64_t nominal_wake_us = 0; // that sleep's end before its jitter
  int32_t wait_count = 0;      // for owners of a queue: what this waiter asks for

  std::unique_ptr<Fiber> fiber;  // present while started
  ThreadCpu cpu;
};

// A first-in, first-out list linked through Thread::prev and Thread::next.
class ThreadList {
 public:
  bool empty() const { return head_ == nullptr; }
  std::size_t size() const { return size_; }
  Thread* front() const { return head_; }

  void push_back(Thread* t) {
    t->prev = tail_;
    t->next = nullptr;
    (tail_ != nullptr ? tail_->next : head_) = t;
    tail_ = t;
    ++size_;
  }
  void push_front(Thread* t) {
    t->next = head_;
    t->prev = nullptr;
    (head_ != nullptr ? head_->prev : tail_) = t;
    head_ = t;
    ++size_;
  }
  void remove(Thread* t) {
    (t->prev != nullptr ? t->prev->next : head_) = t->next;
    (t->next != nullptr ? t->next->prev : tail_) = t->prev;
    t->prev = t->next = nullptr;
    --size_;
  }
  Thread* pop_front() {
    Thread* t = head_;
    if (t != nullptr) {
      remove(t);
    }
    return t;
  }

 private:
  Thread* head_ = nullptr;
  Thread* tail_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace sim
