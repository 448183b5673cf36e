// The ready queue: one first-in, first-out list per priority level and a bit
// map of the non-empty levels, so the most urgent ready thread is found with
// two bit scans. Priorities run from 1 (most urgent) to 127.
#pragma once

#include <array>
#include <cstdint>

#include "sim/model/kernel/thread.h"

namespace sim {

inline constexpr int32_t kPriorityMostUrgent = 1;
inline constexpr int32_t kPriorityLeastUrgent = 127;

class ReadyQueue {
 public:
  static constexpr int32_t kNone = 128;

  // A thread that becomes ready queues behind its level's others.
  void push_back(Thread* t) {
    levels_[index(t)].push_back(t);
    mark(t->priority);
  }
  // A thread preempted by a more urgent one goes first in its level.
  void push_front(Thread* t) {
    levels_[index(t)].push_front(t);
    mark(t->priority);
  }
  void remove(Thread* t) {
    ThreadList& level = levels_[index(t)];
    level.remove(t);
    if (level.empty()) {
      unmark(t->priority);
    }
  }
  // The most urgent ready priority, or kNone.
  int32_t most_urgent() const {
    if (bits_[0] != 0) {
      return __builtin_ctzll(bits_[0]);
    }
    if (bits_[1] != 0) {
      return 64 + __builtin_ctzll(bits_[1]);
    }
    return kNone;
  }
  Thread* pop_most_urgent() {
    const int32_t priority = most_urgent();
    if (priority == kNone) {
      return nullptr;
    }
    ThreadList& level = levels_[static_cast<std::size_t>(priority)];
    Thread* t = level.pop_front();
    if (level.empty()) {
      unmark(priority);
    }
    return t;
  }

 private:
  static std::size_t index(const Thread* t) { return static_cast<std::size_t>(t->priority); }
  void mark(int32_t p) { bits_[p >> 6] |= uint64_t{1} << (p & 63); }
  void unmark(int32_t p) { bits_[p >> 6] &= ~(uint64_t{1} << (p & 63)); }

  std::array<ThreadList, 128> levels_{};
  std::array<uint64_t, 2> bits_{};
};

}  // namespace sim
