// The kernel's semaphores, with the console's rules and error codes.
//
// Waiters queue first in, first out (attribute 0). A signal first checks the
// maximum against the count before any waiter takes from it, then wakes
// waiters from the front while the front one's count can be taken; a waiter
// that cannot go yet holds back the ones behind it. A wait takes at once only
// when nobody waits before it. Deleting a semaphore wakes its waiters with
// kWaitDelete. Called on simulated threads or from test code; wait blocks.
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
  int32_t count = 0;
  int32_t max_count = 0;
  WaitQueue waiters;
};

class Semaphores {
 public:
  explicit Semaphores(Console& console);
  ~Semaphores();

  int32_t create(const char* name, uint32_t attribute, int32_t initial_count, int32_t max_count);
  int32_t signal(int32_t id, int32_t count);
  int32_t wait(int32_t id, int32_t count, uint32_t* timeout_us);
  int32_t remove(int32_t id);

  // For tests: the semaphore, or null once deleted; the first of a name.
  const Semaphore* find(int32_t id) const;
  const Semaphore* find(std::string_view name) const;
  // How many semaphores exist now (created and not yet deleted).
  std::size_t live() const { return semaphores_.size(); }

 private:
  static void on_abandon(void* semaphore);
  static void release_waiters(Semaphore& s);

  Console& console_;
  std::unordered_map<int32_t, std::unique_ptr<Semaphore>> semaphores_;
};

}  // namespace sim
