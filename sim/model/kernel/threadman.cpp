// ThreadManForUser on the simulated console.
#include "platform/threadman.h"

#include "platform/errors.h"

#include "sim/model/kernel/call.h"
#include "sim/model/kernel/scheduler.h"
#include "sim/model/kernel/semaphores.h"

namespace {

// The console's rules for threads that user code creates (recorded).
constexpr int32_t kMinStackBytes = 0x200;
constexpr int32_t kStackGranularityBytes = 0x100;
constexpr uint32_t kRefusedThreadAttributes = 0x07000000 | 0x000F0000 | 0x00008000 | 0x00001F00;
// Of the bits it accepts the kernel keeps only these, and it adds the user-mode
// bit and the low byte to every thread a user creates (recorded: 0x1 is reported as
// 0x800000FF, 0xF00000 as 0x807000FF, 0x8000000 as 0x800000FF).
constexpr uint32_t kKeptThreadAttributes = 0x00700000 | 0x00006000;
constexpr uint32_t kAddedThreadAttributes = 0x80000000 | 0x000000FF;
// A new stack holds this byte in every word, unless the thread was created
// with kThreadNoFill.
constexpr uint8_t kStackFill = 0xFF;
constexpr uint32_t kThreadNoFill = 0x00100000;

}  // namespace

extern "C" {

int32_t sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int32_t priority,
                              int32_t stack_size_bytes, uint32_t attribute, void* options) {
  static const sim::CallSite site("sceKernelCreateThread");
  sim::Call call(site, name, reinterpret_cast<const void*>(entry), priority,
                 sim::Hex{static_cast<uint32_t>(stack_size_bytes)}, sim::Hex{attribute}, options);
  if (name != nullptr && (attribute & kRefusedThreadAttributes) != 0) {
    return call.done(psp_error::kIllegalAttribute);
  }
  // A negative size is a huge request; the console has no memory for it.
  if (name != nullptr && stack_size_bytes >= 0 && stack_size_bytes < kMinStackBytes) {
    return call.done(psp_error::kIllegalStackSize);
  }
  if (name != nullptr && (stack_size_bytes < 0 ||
                          static_cast<uint32_t>(stack_size_bytes) >
                              call.console().config().user_partition_bytes)) {
    return call.done(psp_error::kNoMemory);
  }
  const int32_t rounded_bytes = (stack_size_bytes + kStackGranularityBytes - 1) /
                                kStackGranularityBytes * kStackGranularityBytes;
  const uint32_t kept = (attribute & kKeptThreadAttributes) | kAddedThreadAttributes;
  return call.done(
      call.console().scheduler().create_thread(name, entry, priority, rounded_bytes, kept));
}

int32_t sceKernelStartThread(int32_t thid, uint32_t arg_length, void* arg_pointer) {
  static const sim::CallSite site("sceKernelStartThread");
  sim::Call call(site, thid, arg_length, arg_pointer);
  if (thid == 0) {
    return call.done(psp_error::kIllegalThid);
  }
  if (static_cast<int32_t>(arg_length) < 0) {
    return call.done(psp_error::kIllegalAddress);
  }
  // No bytes or no pointer: the thread gets neither.
  if (arg_pointer == nullptr || arg_length == 0) {
    arg_length = 0;
    arg_pointer = nullptr;
  }
  sim::Scheduler& scheduler = call.console().scheduler();
  const int32_t result = scheduler.start_thread(thid, arg_length, arg_pointer);
  if (result == 0) {
    sim::Thread* t = scheduler.thread(thid);
    // The console copies the arguments to the top of the new stack in 16-byte
    // units, the rest of which keeps the stack's fill.
    if (arg_length > 0) {
      t->arg_copy.resize((arg_length + 15) / 16 * 16, kStackFill);
      t->arg_pointer = t->arg_copy.data();
    }
    // The console's stack is what the thread asked for; the host's is larger
    // (sanitizer frames), and only the part the console would have is filled.
    if ((t->attribute & kThreadNoFill) == 0) {
      t->fiber->fill_stack(kStackFill, static_cast<std::size_t>(t->stack_size_bytes));
    }
  }
  return call.done(result);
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
