// UtilsForUser on the simulated console: the data cache. Host memory is
// coherent, so a write-back only counts; tests read the count to see that it
// ran before a decode or a draw. Its cost, if a test wants one, is the call's
// latency.
#include "platform/utils.h"

#include "sim/model/kernel/call.h"

extern "C" {

int32_t sceKernelDcacheWritebackAll(void) {
  static const sim::CallSite site("sceKernelDcacheWritebackAll");
  sim::Call call(site);
  call.console().count_dcache_writeback();
  return call.done(0);
}

}  // extern "C"
