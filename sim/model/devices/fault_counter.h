// A count of upcoming calls that an injected fault makes fail.
#pragma once

#include <cstdint>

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

}  // namespace sim
