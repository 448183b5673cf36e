// Randomized runs: what a seed's case holds, and that the plugin keeps every
// invariant over a stretch of seeds with all their faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "sim/harness/fuzz/checked_run.h"
#include "sim/harness/fuzz/random_scenario.h"
#include "sim/harness/run/runner.h"
#include "sim/model/devices/synthetic_frames.h"

namespace {

using sim::fuzz::FuzzCase;

constexpr uint64_t kTenSecondsUs = 10'000'000;

TEST(RandomCaseTest, OneSeedAlwaysMakesTheSameCase) {
  const FuzzCase a = sim::fuzz::random_case(42, kTenSecondsUs);
  const FuzzCase b = sim::fuzz::random_case(42, kTenSecondsUs);
  ASSERT_EQ(a.scenario.events.size(), b.scenario.events.size());
  for (size_t i = 0; i < a.scenario.events.size(); ++i) {
    EXPECT_EQ(a.scenario.events[i].at_us, b.scenario.events[i].at_us);
    EXPECT_EQ(a.scenario.events[i].action.text(), b.scenario.events[i].action.text());
  }
  EXPECT_EQ(sim::fuzz::describe(a), sim::fuzz::describe(b));
  EXPECT_NE(sim::fuzz::describe(a), sim::fuzz::describe(sim::fuzz::random_case(43, kTenSecondsUs)));
}

// Events meet a running plugin; only module starts come in the quiet tail,
// and the tail begins with storage mode off and the camera plugged in:
// whatever follows is recovery.
TEST(RandomCaseTest, TheTailIsQuietWithStorageOffAndTheCameraPluggedIn) {
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const FuzzCase c = sim::fuzz::random_case(seed, kTenSecondsUs);
    EXPECT_EQ(c.faults_end_us, kTenSecondsUs - sim::fuzz::kQuietTailUs);
    bool storage_on = false;
    bool unplugged = false;
    uint64_t last_us = 0;
    for (const sim::run::ScheduledAction& event : c.scenario.events) {
      EXPECT_GE(event.at_us, last_us) << "seed " << seed << ": events out of order";
      EXPECT_GE(event.at_us, c.active_from_us) << "seed " << seed;
      last_us = event.at_us;
      const sim::Action& action = event.action;
      if (action.is("start")) {
        EXPECT_LT(event.at_us, kTenSecondsUs) << "seed " << seed;
        continue;
      }
      EXPECT_LE(event.at_us, c.faults_end_us) << "seed " << seed << ": " << event.action.text();
      storage_on = action.is("storage-on") || (storage_on && !action.is("storage-off"));
      unplugged = action.is("unplug") || (unplugged && !action.is("plug"));
    }
    EXPECT_FALSE(storage_on) << "seed " << seed;
    EXPECT_FALSE(unplugged) << "seed " << seed;
  }
}

// Each kind of event the model publishes as drawn comes up within the first
// seeds, so a new fault reaches the randomized runs by being listed.
TEST(RandomCaseTest, EveryDrawnKindComesUpInTheFirstSeeds) {
  std::set<std::string> seen;
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    for (const sim::run::ScheduledAction& event : sim::fuzz::random_case(seed, kTenSecondsUs).scenario.events) {
      seen.insert(event.action.kind->name);
    }
  }
  for (const sim::EventKind* kind : sim::fuzz::drawn_kinds()) EXPECT_TRUE(seen.count(kind->name)) << kind->name;
  for (const char* name : {"decode-fail", "load-fail", "storage-off", "plug"}) {
    EXPECT_TRUE(seen.count(name)) << name;
  }
}

// Every event a case holds is one a user could type.
TEST(RandomCaseTest, EveryEventReadsBackAsTheSameAction) {
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    for (const sim::run::ScheduledAction& event : sim::fuzz::random_case(seed, kTenSecondsUs).scenario.events) {
      const auto parsed = sim::run::parse_action(event.action.text());
      ASSERT_TRUE(parsed.ok()) << "seed " << seed << ": " << parsed.error;
      EXPECT_EQ(parsed.value->text(), event.action.text());
    }
  }
}

TEST(CheckedRunTest, TheFirstSeedsHoldEveryInvariant) {
  const std::unique_ptr<sim::FrameSource> clip = sim::make_synthetic_source();
  uint64_t faults = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const FuzzCase c = sim::fuzz::random_case(seed, kTenSecondsUs);
    const sim::fuzz::CheckedResult result =
        sim::fuzz::run_checked(c, *clip, sim::run::default_plugin_path());
    ASSERT_FALSE(result.failure.has_value())
        << "seed " << seed << ": " << result.failure->name << " at " << result.failure->t_us << " us: "
        << result.failure->detail;
    EXPECT_EQ(result.console_us, kTenSecondsUs);
    EXPECT_EQ(result.frames_checked, result.frames);
    faults += result.faults;
  }
  EXPECT_GT(faults, 0u);
}

// A seed replays exactly, early wake-ups and all: the same platform calls at
// the same microseconds on the same threads, byte for byte.
TEST(CheckedRunTest, OneSeedGivesTheSameCallsEveryTime) {
  const std::unique_ptr<sim::FrameSource> clip = sim::make_synthetic_source();
  uint64_t seed = 1;
  while (sim::fuzz::early_wake_mean_checkpoints(sim::fuzz::random_case(seed, kTenSecondsUs)) == 0) ++seed;
  const FuzzCase c = sim::fuzz::random_case(seed, kTenSecondsUs);
  std::string first;
  std::string second;
  sim::fuzz::run_checked(c, *clip, sim::run::default_plugin_path(), &first);
  sim::fuzz::run_checked(c, *clip, sim::run::default_plugin_path(), &second);
  ASSERT_NE(first.find("sceKernelDelayThread"), std::string::npos) << "seed " << seed;
  ASSERT_EQ(first.size(), second.size()) << "seed " << seed;
  EXPECT_TRUE(first == second) << "seed " << seed << ": the traces differ at byte "
                               << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
}

// The early wake-ups reach the run: the same case with them off meets the
// plugin's threads at other instants.
TEST(CheckedRunTest, EarlyWakeUpsMoveWhereThreadsMeet) {
  const std::unique_ptr<sim::FrameSource> clip = sim::make_synthetic_source();
  uint64_t seed = 1;
  while (sim::fuzz::early_wake_mean_checkpoints(sim::fuzz::random_case(seed, kTenSecondsUs)) == 0) ++seed;
  const FuzzCase c = sim::fuzz::random_case(seed, kTenSecondsUs);
  std::string drawn;
  sim::fuzz::run_checked(c, *clip, sim::run::default_plugin_path(), &drawn);

  sim::run::RunSettings settings;
  settings.plugin_path = sim::run::default_plugin_path();
  settings.snapshot_every_us = 0;
  settings.jitter_max_us = c.jitter_max_us;
  settings.call_trace = true;
  sim::run::Run run(c.scenario, settings, sim::make_synthetic_source());
  run.run();
  EXPECT_FALSE(run.console().format_trace() == drawn) << "seed " << seed;
}

}  // namespace
