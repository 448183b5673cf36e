// A count of upcoming calls that an injected fault makes fail.
#pragma once

#include <cstdint>

#include "sim/model/events.h"
#include "sim/model/kernel/console.h"

namespace sim {

class FaultCounter {
 public:
  // The next n calls fail (adds to what is still pending).
  void arm(uint32_t n) { pending_ += n; }
  void clear() { pending_ = 0; }
  uint32_t pending() const { return pending_; }
  uint64_t fired() const { return fired_; }
  // Consumes one pending fault; true when this call is to fail.
  bool take() {
    if (pending_ == 0) {
      return false;
    }
    --pending_;
    ++fired_;
    return true;
  }

 private:
  uint32_t pending_ = 0;
  uint64_t fired_ = 0;
};

// The event that arms the device D's counter: "NAME:N" makes the next N calls
// or frames fail. The random scenarios draw N from 1 to fuzz_max_count.
template <class D, FaultCounter D::*Counter>
constexpr EventKind counted_fault(const char* name, const char* help, uint32_t fuzz_max_count) {
  return EventKind{name,
                   EventArg::count,
                   help,
                   true,
                   [](Console& console, const Action& action) { (console.device<D>().*Counter).arm(action.count); },
                   [](Console& console) -> uint64_t { return (console.device<D>().*Counter).fired(); },
                   [](Console& console) -> uint64_t { return (console.device<D>().*Counter).pending(); },
                   FuzzDraw{true, fuzz_max_count}};
}

}  // namespace sim
