/*
 * Runs the plugin module's whole life over and over on one simulated console. The constructor
 * registers the system menu's control module and records a Balance before any load. Each cycle
 * loads the plugin, runs it to a seed-drawn moment in its first ten console seconds, calls
 * module_stop, and steps the console until the stop result appears or the limit passes. It then
 * unloads the plugin and compares a fresh Balance with the first one. A callback on UtilityModules
 * counts loads and unloads across all cycles, and the first cycle that returns a message ends run
 * with status 1.
 */
#include "bench/plugin/reload_cycles.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "platform/sysmem.h"
#include "sim/model/kernel/console.h"
#include "sim/model/devices/camera.h"
#include "sim/model/devices/latencies.h"
#include "sim/model/devices/mjpeg_decoder.h"
#include "sim/model/devices/usb_bus.h"
#include "sim/model/devices/utility_modules.h"
#include "sim/model/kernel/memory.h"
#include "sim/model/kernel/modules.h"
#include "sim/model/kernel/semaphores.h"
#include "sim/model/devices/synthetic_frames.h"
#include "sim/model/system/system_software.h"
#include "tracker/skin_tracker.h"

namespace {

// The plugin's first 10 console seconds hold every stage of its start: the
// manager wakes at 6 s, the monitor at 7 s, and frames flow soon after.
constexpr uint64_t kLifeUs = 10'000'000;
// module_stop waits up to 10 s for the manager; one that has not returned
// after 12 has stalled.
constexpr uint64_t kStopLimitUs = 12'000'000;
// The wait for module_stop advances the console in 10 ms steps, so a result is seen at most 10 ms
// of console time after it is set.
constexpr uint64_t kStopStepUs = 10'000;

// What the console has that a module's load may take and its unload must give
// back.
struct Balance {
  // Capacity minus used bytes of the user partition, so a leak shows here even when the block
  // count happens to match.
  uint32_t user_free_bytes = 0;
  size_t memory_blocks = 0;
  size_t threads = 0;
  size_t semaphores = 0;
};

// Holds one console for every cycle, so anything a cycle leaves behind builds up and is caught by
// the next comparison with before_.
class ReloadCycles {
 public:
  explicit ReloadCycles(uint64_t seed);
  int run(uint64_t cycles, uint64_t report_every);

 private:
  static sim::Config make_config(uint64_t seed);
  // Loads, runs, stops and unloads the plugin once; returns what is out of
  // balance afterwards, if anything.
  std::optional<std::string> cycle();
  Balance balance();
  std::optional<std::string> unbalanced(const Balance& now);
  void report(const char* label, double wall_s) const;

  std::unique_ptr<sim::FrameSource> source_ = sim::make_synthetic_source();
  sim::Console console_;
  // Seeded with the console's seed, so one --seed value repeats the same stop moments, cycle by
  // cycle.
  std::mt19937_64 stop_times_;
  // Taken once, after the control module is registered, so that module's own memory and threads
  // count as part of the starting state.
  Balance before_;
  uint64_t cycles_ = 0;
  // Counts cycles stopped while the tracker had a frame ready; it is only reported, never checked.
  uint64_t tracking_at_stop_ = 0;
  uint64_t loads_ = 0;
  uint64_t unloads_ = 0;
};

sim::Config ReloadCycles::make_config(uint64_t seed) {
  sim::Config config;
  config.seed = seed;
  config.trace = false;
  return config;
}

ReloadCycles::ReloadCycles(uint64_t seed) : console_(make_config(seed)), stop_times_(seed) {
  console_.make_current();
  sim::use_console_latencies(console_);
  console_.device<sim::Camera>().set_source(source_.get());
  // Counts across all cycles; unbalanced requires only loads equal to unloads, not a fixed number
  // per cycle.
  console_.device<sim::UtilityModules>().on_change = [this](const std::string& /*name*/, bool loaded) {
    ++(loaded ? loads_ : unloads_);
  };
  console_.register_module(sim::kVshControlModule);
  before_ = balance();
}

Balance ReloadCycles::balance() {
  const sim::Memory& memory = console_.memory();
  Balance b;
  b.user_free_bytes = memory.capacity_bytes(kPartitionUser) - memory.used_bytes(kPartitionUser);
  b.memory_blocks = memory.blocks().size();
  b.threads = console_.scheduler().thread_ids().size();
  b.semaphores = console_.semaphores().live();
  return b;
}

std::optional<std::string> ReloadCycles::cycle() {
  const uint64_t load_us = console_.now_us();
  sim::LoadedModule& plugin = console_.load_module_file(TIZO_PLUGIN_PATH);
  // The range is inclusive, so the stop can fall at the load instant or exactly 10 s later; a draw
  // of 6,500,000 stops the plugin after the manager wakes at 6 s but before the monitor does at 7
  // s.
  const uint64_t stop_after_us = std::uniform_int_distribution<uint64_t>(0, kLifeUs)(stop_times_);
  console_.run_until(load_us + stop_after_us);
  // The plugin's state, read by its plain name as a debugger would.
  SkinTracker* const* tracker = plugin.global<SkinTracker*>("g_tracker");
  // A plugin without the g_tracker symbol fails the cycle before module_stop is called.
  if (tracker == nullptr) {
    return std::string("the plugin has no g_tracker");
  }
  // The pointer stays null until the plugin has created its tracker, so early stops never count
  // here.
  if (*tracker != nullptr && (*tracker)->frame_ready == 1) {
    ++tracking_at_stop_;
  }

  // The stop's result is not returned by this call; it shows up later in plugin.stop_result, hence
  // the loop below.
  console_.modules().stop_file(plugin, 0, nullptr);
  const uint64_t stop_us = console_.now_us();
  // Stops as soon as a result is set or 12 console seconds have passed; console time can overshoot
  // by up to one step.
  while (!plugin.stop_result.has_value() && console_.now_us() - stop_us < kStopLimitUs) {
    console_.run_for(kStopStepUs);
  }
  // Counted before the checks, so a failure message names the number of the cycle that failed.
  ++cycles_;
  const std::string at = "cycle " + std::to_string(cycles_) + " (stopped " + std::to_string(stop_after_us) +
                         " us after the load): ";
  if (!plugin.stop_result.has_value()) {
    return at + "module_stop did not return within " + std::to_string(kStopLimitUs / 1000000) + " console seconds";
  }
  if (*plugin.stop_result != 0) {
    return at + "module_stop returned " + std::to_string(*plugin.stop_result);
  }
  // Unloads only after module_stop returned 0, and the balance is read only after the unload.
  console_.unload_module(plugin);
  const std::optional<std::string> difference = unbalanced(balance());
  return difference ? std::optional<std::string>(at + *difference) : std::nullopt;
}

std::optional<std::string> ReloadCycles::unbalanced(const Balance& now) {
  const Balance& base = before_;
  if (now.user_free_bytes != base.user_free_bytes) {
    return std::to_string(now.user_free_bytes) + " bytes of user memory free, " +
           std::to_string(base.user_free_bytes) + " before the first load";
  }
  if (now.memory_blocks != base.memory_blocks) {
    return std::to_string(now.memory_blocks) + " memory blocks, " + std::to_string(base.memory_blocks) +
           " before the first load";
  }
  if (now.threads != base.threads) {
    return std::to_string(now.threads) + " threads, " + std::to_string(base.threads) + " before the first load";
  }
  if (now.semaphores != base.semaphores) {
    return std::to_string(now.semaphores) + " semaphores, " + std::to_string(base.semaphores) +
           " before the first load";
  }
  if (loads_ != unloads_) {
    return std::to_string(loads_) + " camera and codec module loads, " + std::to_string(unloads_) + " unloads";
  }
  const sim::UsbBus& usb = console_.device<sim::UsbBus>();
  if (usb.activated() || usb.driver_started("USBAccBaseDriver") || usb.driver_started("USBCamDriver") ||
      usb.driver_started("USBCamMicDriver")) {
    return std::string("USB is still activated or a camera driver still runs");
  }
  if (console_.device<sim::MjpegDecoder>().state() != 0) {
    return std::string("the decoder is not finished");
  }
  return std::nullopt;
}

void ReloadCycles::report(const char* label, double wall_s) const {
  const double rate = wall_s > 0.0 ? static_cast<double>(cycles_) / wall_s : 0.0;
  // Divides all console time since construction, including the waits for module_stop, by the
  // number of cycles.
  const double console_s =
      cycles_ > 0 ? static_cast<double>(console_.now_us()) / 1e6 / static_cast<double>(cycles_) : 0.0;
  std::printf("%s %" PRIu64 " load/stop/unload cycles  %.1f s wall  %.0f cycles/s  %.2f console s/cycle  "
              "%" PRIu64 " stopped while frames flowed\n",
              label, cycles_, wall_s, rate, console_s, tracking_at_stop_);
  std::fflush(stdout);
}

int ReloadCycles::run(uint64_t cycles, uint64_t report_every) {
  const auto wall_start = std::chrono::steady_clock::now();
  auto wall_s = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count(); };
  std::optional<std::string> failure;
  while (cycles_ < cycles && !failure) {
    failure = cycle();
    // With report_every at 0 the test stops before the modulo, so nothing divides by zero.
    if (report_every > 0 && cycles_ % report_every == 0 && !failure) {
      report("progress", wall_s());
    }
  }
  if (failure) {
    std::fprintf(stderr, "endurance: %s\n", failure->c_str());
    return 1;
  }
  report("done", wall_s());
  const Balance after = balance();
  std::printf("user memory free: %u bytes before the first load, %u after the last unload; "
              "%zu memory blocks, %zu threads, %zu semaphores, %" PRIu64 " camera and codec module loads and "
              "unloads\n",
              before_.user_free_bytes, after.user_free_bytes, after.memory_blocks, after.threads, after.semaphores,
              loads_);
  return 0;
}

}  // namespace

// Builds a new console on every call, so the baseline is never shared between runs.
int run_reload_cycles(uint64_t cycles, uint64_t report_every, uint64_t seed) {
  ReloadCycles reload(seed);
  return reload.run(cycles, report_every);
}
