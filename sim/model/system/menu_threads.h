// The system menu's own threads, which share the console's processor with the
// plugin: about 5% of it while the menu sits idle.
//   - "vsh_ui", priority 32, 4% of every display frame: it draws the menu's
//     waves and icons and waits for the vertical blank, as the menu's
//     interface does at a loader's priority;
//   - "vsh_bg", priority 48, 1% of every second: the menu's background work
//     (the battery, the clock, the memory stick), one 10 ms burst a second.
// Host-only.
#pragma once

#include "sim/model/kernel/console.h"
#include "sim/model/system/busy_thread.h"

namespace sim {

class MenuThreads : public Device {
 public:
  explicit MenuThreads(Console& console) : threads_(console) {}

  // Starts the menu's threads; once per console.
  void start();

 private:
  BusyThreads threads_;
};

}  // namespace sim
