// How fast tizo-sim run runs the whole plugin: console seconds per wall
// second, with the camera sending the sample clip at 30 frames a second and
// every frame decoded and analysed. The run is a game, so the plugin tracks
// from its start 7 s in to the end, and the overlay draws at every vertical
// blank.
//
// On tizo.prx (tizo-sim run's default), the goal is at least 10 console
// seconds a wall second (30 the stretch): BM_GameRun60s, which also counts
// the instructions the emulated processor executes (instructions_per_run),
// and BM_GameRun60sEarlyWakes, with early wake-ups as the fuzz's busiest
// seeds draw them. BM_TrackingRun writes the trace only;
// BM_TrackingRunWithSnapshots also writes a screen snapshot every console
// second, as tizo-sim run does by default, and the contact sheet.
//
// On the host build (--host-build) the goal is at least 50:
// BM_GameRun60sHostBuild counts its checkpoints (checkpoints_per_run);
// BM_GameRun60sWithoutCheckpoints runs the same plugin built without them
// (its code then takes no console time, so the run differs a little), and
// the difference in wall time over the checkpoints is the host's time per
// checkpoint.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/model/devices/frame_source.h"
#include "sim/model/kernel/cpu.h"
#include "sim/harness/run/outputs.h"
#include "sim/harness/run/runner.h"
#include "sim/model/kernel/code_runner.h"
#include "sim/model/devices/synthetic_frames.h"

namespace {

std::unique_ptr<sim::FrameSource> clip() {
  tizo::Result<std::unique_ptr<sim::FrameSource>> opened = sim::FrameSource::open(sim::run::default_clip_path());
  return opened.ok() ? std::move(*opened.value) : sim::make_synthetic_source();
}

struct RunKind {
  std::string plugin_path = sim::run::default_plugin_path();
  uint32_t jitter_max_us = 0;
  uint64_t early_wake_mean_checkpoints = 0;
};

void tracking_run(benchmark::State& state, uint64_t console_us, uint64_t snapshot_every_us,
                  const RunKind& kind = {}) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tizo-run-bench-" + std::to_string(getpid()));
  sim::run::Scenario scenario;
  scenario.mode = sim::Mode::game;
  scenario.duration_us = console_us;
  sim::run::RunSettings settings;
  settings.plugin_path = kind.plugin_path;
  settings.snapshot_every_us = snapshot_every_us;
  settings.jitter_max_us = kind.jitter_max_us;
  settings.early_wake_mean_checkpoints = kind.early_wake_mean_checkpoints;
  uint64_t frames = 0;
  uint64_t instructions = 0;
  const uint64_t checkpoints_before = sim::cpu_state().checkpoints;
  for (auto _ : state) {
    sim::run::RunOutputs outputs(dir);
    if (!outputs.open().ok()) {
      state.SkipWithError("cannot write the outputs");
      break;
    }
    sim::run::Run run(scenario, settings, clip());
    run.add_observer(&outputs);
    frames += run.run().frames;
    if (run.host().emulated()) instructions += run.console().code_runner()->instructions();
  }
  std::filesystem::remove_all(dir);
  state.counters["console_s_per_wall_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(console_us) / 1e6, benchmark::Counter::kIsRate);
  state.counters["frames_per_run"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  const auto iterations = static_cast<double>(state.iterations());
  if (instructions > 0) {
    state.counters["instructions_per_run"] = static_cast<double>(instructions) / iterations;
    state.counters["instructions_per_wall_s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  } else {
    state.counters["checkpoints_per_run"] =
        static_cast<double>(sim::cpu_state().checkpoints - checkpoints_before) / iterations;
  }
}

void BM_TrackingRun(benchmark::State& state) { tracking_run(state, 30'000'000, 0); }
void BM_TrackingRunWithSnapshots(benchmark::State& state) { tracking_run(state, 30'000'000, 1'000'000); }
void BM_GameRun60s(benchmark::State& state) { tracking_run(state, 60'000'000, 0); }
void BM_GameRun60sHostBuild(benchmark::State& state) {
  RunKind kind;
  kind.plugin_path = sim::run::host_plugin_path();
  tracking_run(state, 60'000'000, 0, kind);
}
void BM_GameRun60sWithoutCheckpoints(benchmark::State& state) {
  RunKind kind;
  kind.plugin_path = TIZO_PLAIN_PLUGIN_PATH;
  tracking_run(state, 60'000'000, 0, kind);
}
void BM_GameRun60sEarlyWakes(benchmark::State& state) {
  RunKind kind;
  kind.jitter_max_us = 500;
  kind.early_wake_mean_checkpoints = 16;
  tracking_run(state, 60'000'000, 0, kind);
}

BENCHMARK(BM_TrackingRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TrackingRunWithSnapshots)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GameRun60s)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GameRun60sHostBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GameRun60sWithoutCheckpoints)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GameRun60sEarlyWakes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Figures belong to a build: checkpoints fall where the compiler puts blocks.
const bool kBuildNamed = [] {
  benchmark::AddCustomContext("tizo_build", TIZO_BUILD_DESCRIPTION);
  return true;
}();

}  // namespace
