// How fast tizo-sim run runs the whole plugin: console seconds per wall
// second, with the camera sending the sample clip at 30 frames a second and
// every frame decoded and analysed. The goal is at least 100.
//
// The run is a game, so the plugin tracks from its start 7 s in to the end,
// and the overlay draws at every vertical blank. BM_TrackingRun writes the
// trace only; BM_TrackingRunWithSnapshots also writes a screen snapshot every
// console second, as tizo-sim run does by default, and the contact sheet.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/model/devices/frame_source.h"
#include "sim/harness/run/outputs.h"
#include "sim/harness/run/runner.h"
#include "sim/model/devices/synthetic_frames.h"

namespace {

std::unique_ptr<sim::FrameSource> clip() {
  std::string error;
  auto source = sim::FrameSource::open(sim::run::default_clip_path(), &error);
  return source != nullptr ? std::move(source) : sim::make_synthetic_source();
}

void tracking_run(benchmark::State& state, uint64_t console_us, uint64_t snapshot_every_us) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tizo-run-bench-" + std::to_string(getpid()));
  sim::run::Scenario scenario;
  scenario.mode = sim::Mode::game;
  scenario.duration_us = console_us;
  sim::run::RunSettings settings;
  settings.plugin_path = sim::run::default_plugin_path();
  settings.snapshot_every_us = snapshot_every_us;
  uint64_t frames = 0;
  for (auto _ : state) {
    sim::run::RunOutputs outputs(dir);
    if (!outputs.open().empty()) {
      state.SkipWithError("cannot write the outputs");
      break;
    }
    sim::run::Run run(scenario, settings, clip());
    run.add_observer(&outputs);
    frames += run.run().frames;
  }
  std::filesystem::remove_all(dir);
  state.counters["console_s_per_wall_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(console_us) / 1e6, benchmark::Counter::kIsRate);
  state.counters["frames_per_run"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_TrackingRun(benchmark::State& state) { tracking_run(state, 30'000'000, 0); }
void BM_TrackingRunWithSnapshots(benchmark::State& state) { tracking_run(state, 30'000'000, 1'000'000); }
void BM_GameRun60s(benchmark::State& state) { tracking_run(state, 60'000'000, 0); }

BENCHMARK(BM_TrackingRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_TrackingRunWithSnapshots)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GameRun60s)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
