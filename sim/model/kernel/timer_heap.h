// A binary min-heap of timers ordered by (time, sequence). Each timer knows its
// slot, so a deadline that no longer matters (a thread woken early or
// terminated, a cancelled event) leaves the heap at once.
#pragma once

#include <cstddef>
#include <vector>

#include "sim/model/kernel/thread.h"

namespace sim {

class TimerHeap {
 public:
  bool empty() const { return heap_.empty(); }
  std::size_t size() const { return heap_.size(); }
  Timer* top() const { return heap_.front(); }

  void push(Timer* t, uint64_t at_us) {
    t->at_us = at_us;
    t->seq = next_seq_++;
    t->slot = heap_.size();
    heap_.push_back(t);
    up(t->slot);
  }
  Timer* pop() {
    Timer* t = heap_.front();
    remove(t);
    return t;
  }
  // Takes a timer out wherever it is; nothing happens if it is not queued.
  void remove(Timer* t) {
    const std::size_t slot = t->slot;
    if (slot == Timer::kNotQueued) {
      return;
    }
    t->slot = Timer::kNotQueued;
    Timer* last = heap_.back();
    heap_.pop_back();
    if (last == t) {
      return;
    }
    heap_[slot] = last;
    last->slot = slot;
    up(slot);
    down(last->slot);
  }

 private:
  static bool before(const Timer* a, const Timer* b) {
    return a->at_us != b->at_us ? a->at_us < b->at_us : a->seq < b->seq;
  }
  void place(std::size_t slot, Timer* t) {
    heap_[slot] = t;
    t->slot = slot;
  }
  void up(std::size_t slot) {
    Timer* t = heap_[slot];
    while (slot > 0) {
      const std::size_t parent = (slot - 1) / 2;
      if (!before(t, heap_[parent])) {
        break;
      }
      place(slot, heap_[parent]);
      slot = parent;
    }
    place(slot, t);
  }
  void down(std::size_t slot) {
    Timer* t = heap_[slot];
    const std::size_t n = heap_.size();
    for (;;) {
      std::size_t child = 2 * slot + 1;
      if (child >= n) {
        break;
      }
      if (child + 1 < n && before(heap_[child + 1], heap_[child])) {
        ++child;
      }
      if (!before(heap_[child], t)) {
        break;
      }
      place(slot, heap_[child]);
      slot = child;
    }
    place(slot, t);
  }

  std::vector<Timer*> heap_;
  uint64_t next_seq_ = 0;
};

}  // namespace sim
