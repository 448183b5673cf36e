// Ids of the console's kernel objects (threads, semaphores, memory blocks,
// modules). They share one space, as on the console, so an id of one kind is
// never taken for another. Ids count up from a fixed start, which keeps every
// run of a scenario identical.
#pragma once

#include <cstdint>

namespace sim {

class Uids {
 public:
  int32_t take() { return next_++; }

 private:
  int32_t next_ = 1001;
};

}  // namespace sim
