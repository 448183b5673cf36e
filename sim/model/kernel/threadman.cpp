// ThreadManForUser on the simulated console.
#include "platform/threadman.h"

#include "sim/model/kernel/call.h"
#include "sim/model/kernel/scheduler.h"
#include "sim/model/kernel/semaphores.h"

extern "C" {

int32_t sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int32_t priority,
                              int32_t stack_size_bytes, uint32_t attribute, void* options) {
  static const sim::CallSite site("sceKernelCreateThread");
  sim::Call call(site, name, reinterpret_cast<const void*>(entry), priority,
                 sim::Hex{static_cast<uint32_t>(stack_size_bytes)}, sim::Hex{attribute}, options);
  return call.done(
      call.console().scheduler().create_thread(name, entry, priority, stack_size_bytes, attribute));
}

int32_t sceKernelStartThread(int32_t thid, uint32_t arg_length, void* arg_pointer) {
  static const sim::CallSite site("sceKernelStartThread");
  sim::Call call(site, thid, arg_length, arg_pointer);
  return call.done(call.console().scheduler().start_thread(thid, arg_length, arg_pointer));
}

int32_t sceKernelExitDeleteThread(int32_t status) {
  static const sim::CallSite site("sceKernelExitDeleteThread");
  sim::Call call(site, status);
  call.console().scheduler().exit_current(status, true);
}

int32_t sceKernelTerminateDeleteThread(int32_t thid) {
  static const sim::CallSite site("sceKernelTerminateDeleteThread");
  sim::Call call(site, thid);
  return call.done(call.console().scheduler().terminate_delete(thid));
}

int32_t sceKernelDelayThread(uint32_t delay_us) {
  static const sim::CallSite site("sceKernelDelayThread");
  sim::Call call(site, delay_us);
  return call.done(call.console().scheduler().delay_current(delay_us));
}

int32_t sceKernelCreateSema(const char* name, uint32_t attribute, int32_t initial_count,
                            int32_t max_count, void* options) {
  static const sim::CallSite site("sceKernelCreateSema");
  sim::Call call(site, name, sim::Hex{attribute}, initial_count, max_count, options);
  return call.done(call.console().semaphores().create(name, attribute, initial_count, max_count));
}

int32_t sceKernelSignalSema(int32_t semid, int32_t count) {
  static const sim::CallSite site("sceKernelSignalSema");
  sim::Call call(site, semid, count);
  return call.done(call.console().semaphores().signal(semid, count));
}

int32_t sceKernelWaitSema(int32_t semid, int32_t count, uint32_t* timeout_us) {
  static const sim::CallSite site("sceKernelWaitSema");
  sim::Call call(site, semid, count, timeout_us);
  return call.done(call.console().semaphores().wait(semid, count, timeout_us));
}

int32_t sceKernelDeleteSema(int32_t semid) {
  static const sim::CallSite site("sceKernelDeleteSema");
  sim::Call call(site, semid);
  return call.done(call.console().semaphores().remove(semid));
}

}  // extern "C"
