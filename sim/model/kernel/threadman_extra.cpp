// Thread services that only tests call (sim/model/kernel/kernel_extras.h):
// the caller's id, termination without deletion, deletion, sleep and wake-up,
// exit, and waiting for a thread's end.
#include "sim/model/kernel/call.h"
#include "sim/model/kernel/kernel_extras.h"
#include "sim/model/kernel/scheduler.h"

extern "C" {

int32_t sceKernelGetThreadId(void) {
  static const sim::CallSite site("sceKernelGetThreadId");
  sim::Call call(site);
  return call.done(call.console().scheduler().current_id());
}

int32_t sceKernelTerminateThread(int32_t thid) {
  static const sim::CallSite site("sceKernelTerminateThread");
  sim::Call call(site, thid);
  return call.done(call.console().scheduler().terminate(thid));
}

int32_t sceKernelDeleteThread(int32_t thid) {
  static const sim::CallSite site("sceKernelDeleteThread");
  sim::Call call(site, thid);
  return call.done(call.console().scheduler().delete_dormant(thid));
}

int32_t sceKernelSleepThread(void) {
  static const sim::CallSite site("sceKernelSleepThread");
  sim::Call call(site);
  return call.done(call.console().scheduler().sleep_current_until_woken());
}

int32_t sceKernelWakeupThread(int32_t thid) {
  static const sim::CallSite site("sceKernelWakeupThread");
  sim::Call call(site, thid);
  return call.done(call.console().scheduler().wake_up(thid));
}

int32_t sceKernelExitThread(int32_t status) {
  static const sim::CallSite site("sceKernelExitThread");
  sim::Call call(site, status);
  call.console().scheduler().exit_current(status, false);
}

int32_t sceKernelWaitThreadEnd(int32_t thid, uint32_t* timeout_us) {
  static const sim::CallSite site("sceKernelWaitThreadEnd");
  sim::Call call(site, thid, timeout_us);
  return call.done(call.console().scheduler().wait_end(thid, timeout_us));
}

}  // extern "C"
