// Semaphore services that only tests call (sim/model/kernel/kernel_extras.h):
// polling, cancelling and the state record.
#include <cstring>

#include "platform/errors.h"
#include "sim/model/kernel/call.h"
#include "sim/model/kernel/kernel_extras.h"
#include "sim/model/kernel/semaphores.h"

namespace sim {

// Takes count units without blocking, but only when nobody is queued and the count covers them. A
// queued waiter keeps the units for itself even when enough are there. For example, with count 5
// and no waiters, poll(id, 3) leaves 2 and returns 0; with one waiter it returns kSemaZero and
// changes nothing.
int32_t Semaphores::poll(int32_t id, int32_t count) {
  // The console checks the count before the id.
  if (count <= 0) {
    return psp_error::kIllegalCount;
  }
  auto it = semaphores_.find(id);
  if (it == semaphores_.end()) {
    return psp_error::kUnknownSemid;
  }
  Semaphore& s = *it->second;
  if (!s.waiters.empty() || s.count < count) {
    return psp_error::kSemaZero;
  }
  s.count -= count;
  return 0;
}

// Wakes every waiter with kWaitCancel and then resets the count; the woken waiters take no units.
int32_t Semaphores::cancel(int32_t id, int32_t count, int32_t* waiting) {
  auto it = semaphores_.find(id);
  if (it == semaphores_.end()) {
    return psp_error::kUnknownSemid;
  }
  Semaphore& s = *it->second;
  // Any count up to max_count passes, including negatives. For example, with max_count 5, a count
  // of 6 fails here before anyone is woken.
  if (count > s.max_count) {
    return psp_error::kIllegalCount;
  }
  // The size is read before wake_all empties the queue, so it reports how many threads were
  // waiting when the call was made.
  if (waiting != nullptr) {
    *waiting = static_cast<int32_t>(s.waiters.size());
  }
  s.waiters.wake_all(psp_error::kWaitCancel);
  // A negative count restores the creation value. For example, -1 with initial_count 2 sets count
  // to 2.
  s.count = count < 0 ? s.initial_count : count;
  return 0;
}

}  // namespace sim

extern "C" {

int32_t sceKernelPollSema(int32_t semid, int32_t count) {
  static const sim::CallSite site("sceKernelPollSema");
  sim::Call call(site, semid, count);
  return call.done(call.console().semaphores().poll(semid, count));
}

int32_t sceKernelCancelSema(int32_t semid, int32_t count, int32_t* waiting) {
  static const sim::CallSite site("sceKernelCancelSema");
  sim::Call call(site, semid, count, waiting);
  return call.done(call.console().semaphores().cancel(semid, count, waiting));
}

// The id is checked before the address. A record whose size field is 0 gets success and no writes.
int32_t sceKernelReferSemaStatus(int32_t semid, SceKernelSemaInfo* info) {
  static const sim::CallSite site("sceKernelReferSemaStatus");
  sim::Call call(site, semid, info);
  const sim::Semaphore* s = call.console().semaphores().find(semid);
  if (s == nullptr) {
    return call.done(psp_error::kUnknownSemid);
  }
  if (info == nullptr) {
    return call.done(psp_error::kIllegalAddress);
  }
  if (info->size == 0) {
    return call.done(0);
  }
  SceKernelSemaInfo record{};
  record.size = static_cast<int32_t>(sizeof record);
  // Copying at most one byte less than the field leaves the zeroed last byte in place, so the name
  // always ends in a terminator.
  std::strncpy(record.name, s->name.c_str(), sizeof record.name - 1);
  record.attribute = s->attribute;
  record.initial_count = s->initial_count;
  record.current_count = s->count;
  record.max_count = s->max_count;
  record.waiting_threads = static_cast<int32_t>(s->waiters.size());
  *info = record;
  return call.done(0);
}

}  // extern "C"
