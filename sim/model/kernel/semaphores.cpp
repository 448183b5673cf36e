/*
 * Keeps counting semaphores by id, each with a count, a maximum and a queue of waiters that each
 * ask for a number of units. wait() takes units at once only when nobody is queued and enough are
 * there; otherwise it blocks with its wanted count. signal() adds units, and release_waiters()
 * hands them to the next waiter, in arrival or priority order, until the next one cannot be
 * satisfied. Both the overflow check and the abandon callback go through the same release order.
 */
#include "sim/model/kernel/semaphores.h"

#include <algorithm>
#include <vector>

#include "platform/errors.h"
#include "sim/model/kernel/console.h"
#include "sim/model/kernel/scheduler.h"

namespace sim {

Semaphores::Semaphores(Console& console) : console_(console) {
}

Semaphores::~Semaphores() = default;

int32_t Semaphores::create(const char* name, uint32_t attribute, int32_t initial_count,
                           int32_t max_count) {
  if (name == nullptr) {
    return psp_error::kError;
  }
  if ((attribute & ~kSemaAttributeBits) != 0) {
    return psp_error::kIllegalAttribute;
  }
  auto s = std::make_unique<Semaphore>(console_, console_.uids().take());
  s->name = std::string(name).substr(0, kSemaNameChars);
  s->attribute = attribute;
  s->initial_count = initial_count;
  s->count = initial_count;
  s->max_count = max_count;
  s->waiters.set_abandon_callback(&Semaphores::on_abandon, s.get());
  const int32_t id = s->id;
  semaphores_.emplace(id, std::move(s));
  return id;
}

int32_t Semaphores::signal(int32_t id, int32_t count) {
  auto it = semaphores_.find(id);
  if (it == semaphores_.end()) {
    return psp_error::kUnknownSemid;
  }
  Semaphore& s = *it->second;
  // The check counts what waiters would take first, in 64 bits. For example, with max 5, count 0
  // and one waiter wanting 3, a signal of 8 leaves 5 and passes, while 9 overflows.
  if (left_after_waiters(s, int64_t{s.count} + count) > s.max_count) {
    return psp_error::kSemaOverflow;
  }
  s.count += count;
  release_waiters(s);
  return 0;
}

int32_t Semaphores::wait(int32_t id, int32_t count, uint32_t* timeout_us) {
  auto it = semaphores_.find(id);
  if (it == semaphores_.end()) {
    return psp_error::kUnknownSemid;
  }
  Semaphore& s = *it->second;
  if (count <= 0 || count > s.max_count) {
    return psp_error::kIllegalCount;
  }
  // A newcomer never overtakes queued waiters, even when the count would cover it.
  if (s.waiters.empty() && s.count >= count) {
    s.count -= count;
    return 0;
  }
  if (timeout_us == nullptr) {
    return s.waiters.wait(count);
  }
  // The waiter's own copy of the deadline: s may be gone when the wait ends.
  const uint64_t deadline_us = console_.now_us() + *timeout_us;
  const int32_t result = s.waiters.wait_until(deadline_us, psp_error::kWaitTimeout, count);
  const uint64_t now_us = console_.now_us();
  *timeout_us = deadline_us > now_us ? static_cast<uint32_t>(deadline_us - now_us) : 0;
  // After a timeout the semaphore is looked up again, since it may have been removed while this
  // thread waited.
  if (result == psp_error::kWaitTimeout) {
    // A waiter that gave up may have held back the ones behind it.
    auto still = semaphores_.find(id);
    if (still != semaphores_.end()) {
      release_waiters(*still->second);
    }
  }
  return result;
}

int32_t Semaphores::remove(int32_t id) {
  auto it = semaphores_.find(id);
  if (it == semaphores_.end()) {
    return psp_error::kUnknownSemid;
  }
  // Waiters are released with kWaitDelete before the semaphore and its queue are freed.
  it->second->waiters.wake_all(psp_error::kWaitDelete);
  semaphores_.erase(it);
  return 0;
}

const Semaphore* Semaphores::find(int32_t id) const {
  auto it = semaphores_.find(id);
  return it != semaphores_.end() ? it->second.get() : nullptr;
}

const Semaphore* Semaphores::find(std::string_view name) const {
  const Semaphore* found = nullptr;
  for (const auto& [id, s] : semaphores_) {
    if (s->name == name && (found == nullptr || id < found->id)) {
      found = s.get();
    }
  }
  return found;
}

Thread* Semaphores::next_waiter(const Semaphore& s) {
  Thread* next = s.waiters.front();
  if ((s.attribute & kSemaPriorityOrder) != 0) {
    for (Thread* t = next; t != nullptr; t = t->next) {
      // The strict less-than keeps the earliest arrival among waiters of equal priority.
      if (t->priority < next->priority) {
        next = t;
      }
    }
  }
  return next;
}

int64_t Semaphores::left_after_waiters(const Semaphore& s, int64_t count) {
  // The same order as release_waiters, without waking anyone.
  const bool by_priority = (s.attribute & kSemaPriorityOrder) != 0;
  std::vector<const Thread*> queue;
  for (const Thread* t = s.waiters.front(); t != nullptr; t = t->next) {
    queue.push_back(t);
  }
  if (by_priority) {
    // The stable sort mirrors next_waiter(), which keeps arrival order among equal priorities.
    std::stable_sort(queue.begin(), queue.end(),
                     [](const Thread* a, const Thread* b) { return a->priority < b->priority; });
  }
  for (const Thread* t : queue) {
    if (t->wait_count > count) {
      break;
    }
    count -= t->wait_count;
  }
  return count;
}

void Semaphores::release_waiters(Semaphore& s) {
  // Release stops at the first waiter that cannot be satisfied, even if later ones ask for less.
  // With a count of 2 and waiters wanting 3 and then 1, nobody wakes.
  for (Thread* t = next_waiter(s); t != nullptr && t->wait_count <= s.count; t = next_waiter(s)) {
    s.count -= t->wait_count;
    s.waiters.wake(t, 0);
  }
}

void Semaphores::on_abandon(void* semaphore) {
  // A terminated waiter took nothing, but it may have held back others.
  release_waiters(*static_cast<Semaphore*>(semaphore));
}

}  // namespace sim
