// A random scenario for the whole plugin, made from one seed.
//
// The seed picks where the plugin runs (system menu or game, and a game's
// load: its main thread busy 0-95% of every frame at a priority drawn near
// the plugin's threads' or anywhere in the user range), how often each
// kind of trouble comes (its rate, in events per console second), the
// latencies of the console's slow calls and the wake-up jitter, and then the
// events themselves, of every kind the console model publishes as drawn:
// storage mode switched on and off, modules starting (the system's camera
// users, and names that differ from them only in case or length, on threads
// of any user priority), faults of
// every device, display mode changes.
//
// Events begin a little before the plugin's manager starts its work (6 s
// after the load; the monitor follows at 7 s), so that they meet a plugin that
// runs. Faults, storage mode and display changes end kQuietTailUs before the
// end, with storage mode off and the camera plugged in again, so that the tail
// shows whether the plugin recovers; modules start until the end. The same
// seed and duration always give the same case. Host-only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/harness/run/scenario.h"

namespace sim::fuzz {

// The events a case draws on their own, each at its own rate: every kind of
// the console model's events (sim/model/events.h) that says it is drawn.
std::span<const EventKind* const> drawn_kinds();

struct FuzzCase {
  uint64_t seed = 0;
  run::Scenario scenario;
  std::vector<double> rates_per_s;  // one per drawn kind, in drawn_kinds() order
  uint32_t jitter_max_us = 0;
  uint64_t active_from_us = 0;  // no event before this
  uint64_t faults_end_us = 0;   // no fault, storage or display event after this
};

inline constexpr uint64_t kActiveFromUs = 5'000'000;
inline constexpr uint64_t kQuietTailUs = 1'500'000;
// The shortest run worth making: the plugin starts tracking about 7 s after
// its load, and faults end kQuietTailUs before the end, so a shorter run
// would inject nothing into a tracking plugin.
inline constexpr uint64_t kMinDurationUs = 9'000'000;

// The case for one seed; duration_us is the console time the run lasts.
FuzzCase random_case(uint64_t seed, uint64_t duration_us);

// "mode=vsh storage-on=0.21/s read-fail=0.50/s ... jitter=120us", one line.
std::string describe(const FuzzCase& c);


}  // namespace sim::fuzz
