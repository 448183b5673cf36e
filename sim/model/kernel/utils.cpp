// UtilsForUser on the simulated console: the data cache. Host memory is
// coherent, so a write-back only counts; tests read the count to see that it
// ran before a decode or a draw. Writing the whole 16 KiB data cache back
// keeps the processor busy for kDcacheWritebackUs.
#include "platform/utils.h"

#include "sim/model/kernel/call.h"

namespace {

constexpr uint64_t kDcacheWritebackUs = 4;

}  // namespace

extern "C" {

int32_t sceKernelDcacheWritebackAll(void) {
  static const sim::CallSite site("sceKernelDcacheWritebackAll");
  sim::Call call(site);
  call.console().count_dcache_writeback();
  if (call.console().scheduler().current() != nullptr) {
    call.console().scheduler().compute_current(kDcacheWritebackUs * sim::kCyclesPerUs);
  }
  return call.done(0);
}

}  // extern "C"
