// Thread services that only tests call (sim/model/kernel/kernel_extras.h):
// the caller's id, termination without deletion, deletion, sleep and wake-up,
// exit, waiting for a thread's end, and the state record.
#include <cstdint>
#include <cstring>

#include "platform/errors.h"
#include "sim/model/kernel/call.h"
#include "sim/model/kernel/code_runner.h"
#include "sim/model/kernel/kernel_extras.h"
#include "sim/model/kernel/scheduler.h"

namespace {

// Maps the scheduler's state to the console's status code. Dormant, and any value outside the four
// states, falls through to kThreadStatusDormant.
int32_t status_of(sim::ThreadState state) {
  switch (state) {
    case sim::ThreadState::running:
      return kThreadStatusRunning;
    case sim::ThreadState::ready:
      return kThreadStatusReady;
    case sim::ThreadState::waiting:
      return kThreadStatusWaiting;
    case sim::ThreadState::dormant:
      break;
  }
  return kThreadStatusDormant;
}

// A host address in a 32-bit field (kernel_extras.h says why its low bits).
uint32_t low_bits(const void* host) {
  // Keeps only the low 32 bits of the host pointer, so the value fits the record's 32-bit fields.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(host));
}

// Prefers the emulated address that sim::emulated_address knows for the entry; otherwise it falls
// back to the low bits of the host function pointer.
uint32_t entry_address(SceKernelThreadEntry entry) {
  if (const auto emulated = sim::emulated_address(entry)) {
    return *emulated;
  }
  return low_bits(reinterpret_cast<const void*>(entry));
}

}  // namespace

extern "C" {

int32_t sceKernelGetThreadId(void) {
  static const sim::CallSite site("sceKernelGetThreadId");
  sim::Call call(site);
  return call.done(call.console().scheduler().current_id());
}

int32_t sceKernelTerminateThread(int32_t thid) {
  static const sim::CallSite site("sceKernelTerminateThread");
  sim::Call call(site, thid);
  // Passes the id straight to the scheduler, which also gives the result code.
  return call.done(call.console().scheduler().terminate(thid));
}

int32_t sceKernelDeleteThread(int32_t thid) {
  static const sim::CallSite site("sceKernelDeleteThread");
  sim::Call call(site, thid);
  // The scheduler's delete_dormant decides the result for this id, including any error code.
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
  // False, where the exit-with-deletion call passes true, so the thread is not marked for deletion
  // on exit.
  call.console().scheduler().exit_current(status, false);
}

int32_t sceKernelWaitThreadEnd(int32_t thid, uint32_t* timeout_us) {
  static const sim::CallSite site("sceKernelWaitThreadEnd");
  sim::Call call(site, thid, timeout_us);
  return call.done(call.console().scheduler().wait_end(thid, timeout_us));
}

// Id 0 means the calling thread. The thread is looked up before the address is checked, and a
// record whose size field is 0 gets success and no writes.
int32_t sceKernelReferThreadStatus(int32_t thid, SceKernelThreadInfo* info) {
  static const sim::CallSite site("sceKernelReferThreadStatus");
  sim::Call call(site, thid, info);
  sim::Scheduler& scheduler = call.console().scheduler();
  const sim::Thread* t = thid == 0 ? scheduler.current() : scheduler.thread(thid);
  if (t == nullptr) {
    // Id 0 from outside every thread names nobody.
    return call.done(thid == 0 ? psp_error::kIllegalThid : psp_error::kUnknownThid);
  }
  if (info == nullptr) {
    return call.done(psp_error::kIllegalAddress);
  }
  if (info->size == 0) {
    return call.done(0);
  }
  SceKernelThreadInfo record{};
  record.size = static_cast<int32_t>(sizeof record);
  // The zeroed record keeps the last byte of the name field as its terminator. Longer names are
  // cut.
  std::strncpy(record.name, t->name.c_str(), sizeof record.name - 1);
  record.attribute = t->attribute;
  record.status = status_of(t->state);
  record.entry = entry_address(t->entry);
  // The part of the host stack that the console's stack of the asked size
  // would be: the part the start fills.
  record.stack = t->fiber != nullptr
                     ? low_bits(t->fiber->stack_below_start(static_cast<std::size_t>(t->stack_size_bytes)))
                     : 0;
  record.stack_size = t->stack_size_bytes;
  // Both priorities come from the one field, so the record always shows them equal.
  record.initial_priority = t->priority;
  record.current_priority = t->priority;
  record.wakeup_count = scheduler.pending_wakeups(t->id);
  // This shows kDormant before the first start and kNotDormant while the thread lives.
  record.exit_status = t->exit_status;
  *info = record;
  return call.done(0);
}

}  // extern "C"
