// The console's clocks (sim/model/kernel/kernel_extras.h), read from the
// simulated console's time, so a test sees exactly how long a call took.
#include "platform/errors.h"
#include "sim/model/kernel/call.h"
#include "sim/model/kernel/kernel_extras.h"

namespace {

// The real-time clock counts microseconds from 0001-01-01; the simulated
// console starts at 2026-01-01 00:00 (739,616 days later), so that its ticks
// are of the size a console's are.
constexpr uint64_t kRtcTickAtStart = 739'616ull * 86'400 * 1'000'000;

}  // namespace

extern "C" {

int64_t sceKernelGetSystemTimeWide(void) {
  static const sim::CallSite site("sceKernelGetSystemTimeWide");
  sim::Call call(site);
  const auto now_us = static_cast<int64_t>(call.console().now_us());
  call.done();
  return now_us;
}

uint32_t sceKernelLibcClock(void) {
  static const sim::CallSite site("sceKernelLibcClock");
  sim::Call call(site);
  const auto now_us = static_cast<uint32_t>(call.console().now_us());
  call.done(static_cast<int32_t>(now_us));
  return now_us;
}

int32_t sceRtcGetCurrentTick(uint64_t* tick) {
  static const sim::CallSite site("sceRtcGetCurrentTick");
  sim::Call call(site, tick);
  if (tick == nullptr) {
    return call.done(psp_error::kIllegalAddress);
  }
  *tick = kRtcTickAtStart + call.console().now_us();
  return call.done(0);
}

}  // extern "C"
