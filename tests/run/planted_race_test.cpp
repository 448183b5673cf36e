// What randomized runs reach: a race planted in a module of console code
// (planted_race_module.cpp) that only preemption between two plain
// statements exposes. The runs take the fuzz's own draws for each seed (the
// jitter of its case and the mean distance between early wake-ups), so the
// figures here are the fuzz's.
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
// The reader's work on the console: 90,000 cycles, 270 us, less than the
// owner's 310 us sleep.
constexpr uint64_t kWorkInstructions = 60'000;

struct Outcome {
  uint32_t uses = 0;
  uint32_t stale_uses = 0;
};

enum class Preemption { fuzz, deadlines_only, at_calls_only };

Outcome run_seed(uint64_t seed, Preemption preemption) {
  const sim::fuzz::FuzzCase c = sim::fuzz::random_case(seed, sim::fuzz::kMinDurationUs);
  sim::Config config;
  config.seed = c.seed;
  config.trace = false;
  config.scheduler.jitter_max_us = c.jitter_max_us;
  if (preemption != Preemption::deadlines_only) {
    config.scheduler.early_wake_mean_checkpoints = sim::fuzz::early_wake_mean_checkpoints(c);
  }
  config.scheduler.preempt_in_code = preemption != Preemption::at_calls_only;
  sim::Console console(config);
  console.make_current();
  sim::LoadedModule& module = console.load_module_file(TIZO_PLANTED_RACE_MODULE_PATH);
  console.meter_routines(module, {{"planted_work", kWorkInstructions}});
  console.run_until(kRunUs);
  return {*module.global<uint32_t>("g_uses"), *module.global<uint32_t>("g_stale_uses")};
}

struct Tally {
  uint64_t caught = 0;
  uint64_t first_caught = 0;  // 0: none
};

Tally run_seeds(Preemption preemption) {
  Tally tally;
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    const Outcome outcome = run_seed(seed, preemption);
    // Every seed gives the race its chances: the reader finds the record
    // published on every other turn.
    EXPECT_GT(outcome.uses, kRunUs / 2'000) << "seed " << seed;
    if (outcome.stale_uses == 0) continue;
    ++tally.caught;
    if (tally.first_caught == 0) tally.first_caught = seed;
  }
  return tally;
}

TEST(PlantedRaceTest, TheFuzzsEarlyWakeUpsCatchItWherePreemptionAtDeadlinesOrCallsNeverDoes) {
  const Tally fuzz = run_seeds(Preemption::fuzz);
  RecordProperty("caught_of_40", std::to_string(fuzz.caught));
  RecordProperty("first_catching_seed", std::to_string(fuzz.first_caught));
  // Half the cases have no jitter, and with it no early wake-ups; of the
  // rest, those with a little jitter cannot reach the window.
  EXPECT_NE(fuzz.first_caught, 0u);
  EXPECT_LE(fuzz.first_caught, 10u);
  EXPECT_GE(fuzz.caught, kSeeds / 4);

  // The same seeds with code stopped only where a deadline falls: none falls
  // between the check and the use.
  EXPECT_EQ(run_seeds(Preemption::deadlines_only).caught, 0u);
  // The same seeds with code never stopped inside, as a simulator without
  // checkpoints runs it.
  EXPECT_EQ(run_seeds(Preemption::at_calls_only).caught, 0u);
}

}  // namespace
