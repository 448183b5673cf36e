// What randomized runs reach, and what they must not: a race planted in a
// module of console code (planted_race_module.cpp) that only preemption
// between two plain statements exposes. The runs take the fuzz's own draws
// for each seed (the jitter of its case and the mean distance between early
// wake-ups), so the figures here are the fuzz's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/harness/fuzz/checked_run.h"
#include "sim/harness/fuzz/random_scenario.h"
#include "sim/model/kernel/console.h"
#include "sim/model/kernel/modules.h"

namespace {

// Console time of each seed's run: a few hundred of the reader's turns.
constexpr uint64_t kRunUs = 200'000;
constexpr uint64_t kSeeds = 40;
// The console's instructions in a microsecond at 1.5 cycles each.
constexpr uint64_t kInstructionsPerUs = 222;

// Where the reader's window between its check and its use lies against the
// owner's sleep, whose nominal end is 310 us after the reader's turn began:
// the console time of the reader's work before the check (lead) and between
// the check and the use (work).
struct Window {
  uint64_t lead_us;
  uint64_t work_us;
};
// The use comes before the owner's sleep can end: no console reaches it.
// Before the fuzz kept sleeps from ending short of their nominal end, its
// early wake-ups reported it in 18 of these 40 seeds.
constexpr Window kUnreachable = {1, 270};
// The reader's turn outlasts the owner's period, so over the turns the
// owner's wake falls anywhere in it, the window included.
constexpr Window kReachable = {320, 60};

struct Outcome {
  uint32_t uses = 0;
  uint32_t stale_uses = 0;
};

enum class Preemption { fuzz, deadlines_only };

Outcome run_seed(uint64_t seed, Window window, Preemption preemption) {
  const sim::fuzz::FuzzCase c = sim::fuzz::random_case(seed, sim::fuzz::kMinDurationUs);
  sim::Config config;
  config.seed = c.seed;
  config.trace = false;
  config.scheduler.jitter_max_us = c.jitter_max_us;
  if (preemption != Preemption::deadlines_only) {
    config.scheduler.early_wake_mean_checkpoints = sim::fuzz::early_wake_mean_checkpoints(c);
  }
  sim::Console console(config);
  console.make_current();
  sim::LoadedModule& module = console.load_module_file(TIZO_PLANTED_RACE_MODULE_PATH);
  console.meter_routines(module, {{"planted_lead", window.lead_us * kInstructionsPerUs},
                                  {"planted_work", window.work_us * kInstructionsPerUs}});
  console.run_until(kRunUs);
  return {*module.global<uint32_t>("g_uses"), *module.global<uint32_t>("g_stale_uses")};
}

struct Tally {
  uint64_t caught = 0;
};

Tally run_seeds(Window window, Preemption preemption) {
  Tally tally;
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const Outcome outcome = run_seed(seed, window, preemption);
    // Every seed gives the race its chances: the reader finds the record
    // published on every other turn.
    EXPECT_GT(outcome.uses, kRunUs / 2'000) << "seed " << seed;
    if (outcome.stale_uses != 0) ++tally.caught;
  }
  return tally;
}

// A sleep on the console runs late, never short: the fuzz's early wake-ups
// end one only between its nominal end and its drawn jitter's, so a window
// that closes before the owner's sleep can end is never reported.
TEST(PlantedRaceTest, ARaceNoConsoleCanReachIsNeverReported) {
  EXPECT_EQ(run_seeds(kUnreachable, Preemption::fuzz).caught, 0u);
}

// Stopping the reader between two plain statements, where the owner's
// deadline or an early wake-up falls, catches a race a console reaches in
// nearly every seed (all 40 in the optimised build; where checkpoints fall
// depends on the build, and the sanitizers' build missed one).
TEST(PlantedRaceTest, ARaceAConsoleReachesIsCaughtInNearlyEverySeed) {
  EXPECT_GE(run_seeds(kReachable, Preemption::fuzz).caught, kSeeds * 9 / 10);
  EXPECT_GE(run_seeds(kReachable, Preemption::deadlines_only).caught, kSeeds * 9 / 10);
}

}  // namespace
