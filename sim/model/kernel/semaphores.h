// The kernel's semaphores, with the console's rules and error codes.
//
// Waiters are served first in, first out (attribute 0) or most urgent first
// (attribute kSemaPriorityOrder). A signal adds its count, which may be
// negative, and wakes waiters in that order while the next one's count can be
// taken; a waiter that cannot go yet holds back the ones behind it. Only what
// is left after the waiters took theirs must fit the maximum, else the signal
// fails and changes nothing. A wait takes at once only when nobody waits
// before it. Creation accepts any counts, as the console does. Deleting a
// semaphore wakes its waiters with kWaitDelete, cancelling it with
// kWaitCancel. Called on simulated threads or from test code; wait blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sim/model/kernel/wait_queue.h"

namespace sim {

class Console;

struct Semaphore {
  Semaphore(Console& console, int32_t id_in) : id(id_in), waiters(console) {}
  int32_t id;
  std::string name;
  uint32_t attribute = 0;
  int32_t initial_count = 0;
  int32_t count = 0;
  int32_t max_count = 0;
  WaitQueue waiters;
};

// Attribute bits: waiters served most urgent first; the console refuses any
// bit above the low nine.
inline constexpr uint32_t kSemaPriorityOrder = 0x100;
inline constexpr uint32_t kSemaAttributeBits = 0x1FF;
// Names are kept to this many characters.
inline constexpr std::size_t kSemaNameChars = 31;

class Semaphores {
 public:
  explicit Semaphores(Console& console);
  ~Semaphores();

  int32_t create(const char* name, uint32_t attribute, int32_t initial_count, int32_t max_count);
  int32_t signal(int32_t id, int32_t count);
  int32_t wait(int32_t id, int32_t count, uint32_t* timeout_us);
  int32_t remove(int32_t id);
  // Services only tests use (semaphores_extra.cpp).
  int32_t poll(int32_t id, int32_t count);
  int32_t cancel(int32_t id, int32_t count, int32_t* waiting);

  // For tests: the semaphore, or null once deleted; the first of a name.
  const Semaphore* find(int32_t id) const;
  const Semaphore* find(std::string_view name) const;
  // How many semaphores exist now (created and not yet deleted).
  std::size_t live() const { return semaphores_.size(); }

 private:
  static void on_abandon(void* semaphore);
  static void release_waiters(Semaphore& s);
  // The waiter served next, or null.
  static Thread* next_waiter(const Semaphore& s);
  // What is left of count once the waiters it can serve took theirs.
  static int64_t left_after_waiters(const Semaphore& s, int64_t count);

  Console& console_;
  std::unordered_map<int32_t, std::unique_ptr<Semaphore>> semaphores_;
};

}  // namespace sim
