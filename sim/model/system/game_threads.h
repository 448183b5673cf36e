// The threads of a running game, which share the console's processor with the
// plugin: a main thread that works for a share of every display frame and
// then waits for the vertical blank, an audio mixer and a streaming loader.
//
// The main thread's share and priority are the scenario's (GameLoad; a user
// game's main thread is at 32 by default, and games put it anywhere in the
// user range 8..119). The other two are fixed, at what games usually choose:
//   - "game_audio", priority 18, 2% of every 5,805 us: it mixes a block of
//     256 samples at 44.1 kHz per period, and runs more urgent than the main
//     thread and the plugin's capture thread (though less than the plugin's
//     manager, 1, and monitor, 16) so that the sound never breaks up;
//   - "game_io", priority 48, 1% of every second: it unpacks streamed data in
//     one 10 ms burst a second, less urgent than the main thread but more
//     than the plugin's capture thread (64), which it delays by that much.
// So a game at load L takes about L + 3% of the processor. Host-only.
#pragma once

#include <cstdint>

#include "sim/model/kernel/console.h"
#include "sim/model/system/busy_thread.h"

namespace sim {

struct GameLoad {
  static constexpr uint32_t kDefaultPercent = 30;
  uint32_t percent = kDefaultPercent;       // of every display frame, 0..100
  int32_t priority = kLoaderPriority;       // of the main thread
};

class GameThreads : public Device {
 public:
  explicit GameThreads(Console& console) : threads_(console) {}

  // Starts the game's threads; once per console.
  void start(const GameLoad& load);

 private:
  BusyThreads threads_;
};

}  // namespace sim
