#include "sim/model/system/busy_thread.h"

#include "sim/model/devices/display.h"
#include "sim/model/kernel/fatal.h"

namespace sim {

namespace {

// The console's cycles in percent of one period; a display frame is 1001/60 ms.
uint64_t busy_cycles(const BusyThreadSettings& s) {
  if (s.period_us == 0) {
    return s.percent * Display::kVblankNumerator * kCyclesPerUs / (100 * Display::kVblankDenominator);
  }
  return s.percent * s.period_us * kCyclesPerUs / 100;
}

}  // namespace

int32_t BusyThreads::start(const BusyThreadSettings& settings) {
  Scheduler& scheduler = console_.scheduler();
  const int32_t id = scheduler.create_thread(settings.name.c_str(), &BusyThreads::entry, settings.priority, 0x4000, 0);
  if (id < 0) {
    fatal("cannot create the system thread %s at priority %d: 0x%08X", settings.name.c_str(), settings.priority,
          static_cast<unsigned>(id));
  }
  running_.push_back(std::make_unique<Running>(Running{&console_, settings}));
  Running* raw = running_.back().get();
  // The thread receives its own copy of the pointer's bytes.
  scheduler.start_thread(id, sizeof raw, &raw);
  return id;
}

int32_t BusyThreads::entry(uint32_t /*args*/, void* argp) {
  const Running& self = **static_cast<Running**>(argp);
  Console& console = *self.console;
  const uint64_t cycles = busy_cycles(self.settings);
  const uint64_t period_us = self.settings.period_us;
  uint64_t next_start_us = console.now_us();
  for (;;) {
    if (cycles > 0) console.scheduler().compute_current(cycles);
    // A thread busy all the time never waits.
    if (self.settings.percent >= 100) continue;
    if (period_us == 0) {
      console.device<Display>().wait_vblank();
      continue;
    }
    // A period whose start the work overran is skipped, not caught up.
    next_start_us += period_us;
    if (next_start_us <= console.now_us()) {
      next_start_us += (console.now_us() - next_start_us) / period_us * period_us + period_us;
    }
    console.sleep_until(next_start_us);
  }
}

}  // namespace sim
