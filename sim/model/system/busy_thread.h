// A thread of the system software that keeps the console's processor busy for
// a share of every period and waits out the rest: a game's main loop, its
// audio mixer, the system menu's interface.
//
// Takes the thread's name, priority (the console's user range, 8..119, lower
// more urgent), its share of each period in percent and the period: either
// the display's frame, when the thread waits for the next vertical blank after
// its work (Display::wait_vblank), or a fixed period in microseconds, when it
// sleeps until the next multiple of it. Its work is modelled processor time
// (Scheduler::compute_current), so more urgent threads preempt it and it
// preempts less urgent ones; work that overruns its period makes it miss the
// next start, as a game that drops a frame does. Made by the system software's
// parts in scheduler context or between runs; the thread lives until the
// console ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/model/kernel/console.h"

namespace sim {

struct BusyThreadSettings {
  std::string name;
  int32_t priority = kLoaderPriority;
  uint32_t percent = 0;    // of each period, 0..100
  uint64_t period_us = 0;  // 0: the display's frame, up to each vertical blank
};

class BusyThreads {
 public:
  explicit BusyThreads(Console& console) : console_(console) {}

  // Creates and starts the thread; returns its id. Fatal when the console
  // cannot make it (a priority outside the console's range).
  int32_t start(const BusyThreadSettings& settings);

 private:
  struct Running {
    Console* console;
    BusyThreadSettings settings;
  };
  static int32_t entry(uint32_t args, void* argp);

  Console& console_;
  std::vector<std::unique_ptr<Running>> running_;
};

}  // namespace sim
