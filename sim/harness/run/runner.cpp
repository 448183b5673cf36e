/*
 * Drives one simulated run. The constructor builds the console from the scenario and settings and
 * wires the devices and the plugin host's watch to callbacks. These callbacks count into the
 * summary, feed the performance recorder and tell every observer; the constructor also schedules
 * the scenario's actions. run() advances console time in slices bounded by the next tick, the next
 * snapshot and the scenario's end, then fills in the summary and sends on_end. The free functions
 * at the end choose, describe and check the plugin file a run loads.
 */
#include "sim/harness/run/runner.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "sim/harness/console_module.h"
#include "sim/model/devices/camera.h"
#include "sim/model/devices/display.h"
#include "sim/model/devices/latencies.h"
#include "sim/model/devices/mjpeg_decoder.h"
#include "sim/model/devices/usb_bus.h"
#include "sim/model/devices/utility_modules.h"
#include "sim/model/system/applications.h"
#include "sim/model/system/game_threads.h"
#include "sim/model/system/menu_threads.h"
#include "sim/model/system/system_software.h"
#include "sim/model/system/usb_storage.h"

namespace sim::run {

namespace {

Config console_config(const Scenario& scenario, const RunSettings& settings) {
  Config config;
  config.seed = scenario.seed;
  config.scheduler.jitter_max_us = settings.jitter_max_us;
  config.scheduler.early_wake_mean_checkpoints = settings.early_wake_mean_checkpoints;
  config.trace = settings.call_trace;
  return config;
}

}  // namespace

Run::Run(const Scenario& scenario, const RunSettings& settings, std::unique_ptr<FrameSource> clip)
    : scenario_(scenario),
      settings_(settings),
      clip_(std::move(clip)),
      console_(std::make_unique<Console>(console_config(scenario, settings))) {
  console_->make_current();
  use_console_latencies(*console_);
  // Set after the console's defaults, so a scenario's latency for a call replaces the default one.
  for (const LatencySetting& latency : scenario_.latencies) {
    console_->set_latency(latency.call, latency.us);
  }
  // The camera gets the clip's raw pointer while Run keeps ownership; ~Run ends the console
  // explicitly, before members such as clip_ are destroyed.
  console_->device<Camera>().set_source(clip_.get());
  console_->device<SystemSoftware>().show_screen(scenario_.mode);
  // The rest of the processor's users: the game's threads or the menu's.
  if (scenario_.mode == Mode::game) {
    console_->device<GameThreads>().start(scenario_.game_load.value_or(GameLoad{}));
  } else {
    console_->device<MenuThreads>().start();
  }
  // A mode change repaints the screen at a vertical blank after its event.
  console_->device<SystemSoftware>().on_paint = [this] {
    const uint64_t now = console_->now_us();
    tell([&](RunObserver& o) { o.on_repaint(now); });
  };
  // One handler is shared by the utility modules, the storage driver and started applications, and
  // each change is counted in module_changes.
  const auto module_changed = [this](const std::string& name, bool loaded) {
    ++summary_.module_changes;
    const uint64_t now = console_->now_us();
    tell([&](RunObserver& o) { o.on_module(now, name, loaded); });
  };
  console_->device<UtilityModules>().on_change = module_changed;
  console_->device<UsbStorage>().on_change = module_changed;
  // A started application is reported only as a load; its priority is dropped.
  console_->device<Applications>().on_start = [module_changed](const std::string& name, int32_t /*priority*/) {
    module_changed(name, true);
  };
  host_ = std::make_unique<PluginHost>(*console_, settings_.plugin_path, scenario_.mode);
  PluginWatch& watch = host_->watch();
  watch.on_command = [this](uint8_t command) {
    ++summary_.commands;
    const uint64_t now = console_->now_us();
    tell([&](RunObserver& o) { o.on_command(now, command); });
  };
  watch.on_frame = [this](const TrackerView& tracker) {
    ++summary_.frames;
    FrameRecord frame;
    frame.t_us = console_->now_us();
    frame.clip_frame = console_->device<Camera>().last_clip_frame();
    frame.arrived_us = console_->device<Camera>().last_arrival_us();
    frame.box = tracker.box;
    region_center(frame.box, frame.center);
    region_offset(frame.box, frame.offset);
    frame.decoded = console_->device<MjpegDecoder>().last_result() >= 0;
    frame.tracker = tracker;
    // Only frames the decoder took count for performance; refused ones are still traced, with
    // decoded false.
    if (frame.decoded) performance_.frame({tracker.id, tracker.video_thid}, frame.t_us, frame.arrived_us);
    tell([&](RunObserver& o) { o.on_frame(frame); });
  };
  // The pass's tracker as it is now: its capture thread tells a restarted
  // tracker from the one before it at the same address.
  const auto key = [this](uint64_t tracker) {
    // Read from the plugin's memory at each call, so a tracker restarted at the same address gets
    // a new key once its capture thread differs.
    return TrackerKey{tracker, host_->memory().tracker(tracker).video_thid};
  };
  watch.on_overlay_begin = [this, key](uint64_t tracker) { performance_.overlay_begin(key(tracker)); };
  watch.on_overlay_drawn = [this, key](uint64_t tracker) {
    performance_.overlay_drawn(key(tracker), console_->now_us());
  };
  watch.on_client = [this](const RegionBox& box) {
    ++summary_.client_frames;
    ClientRecord record;
    record.t_us = console_->now_us();
    record.box = box;
    region_offset(record.box, record.offset);
    tell([&](RunObserver& o) { o.on_client(record); });
  };
  if (settings_.client) {
    host_->start_client();
  }
  // Actions at the same time apply in the order given.
  std::vector<ScheduledAction> events = scenario_.events;
  // The stable sort keeps actions with the same time in scenario order, and they are scheduled in
  // that order.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScheduledAction& a, const ScheduledAction& b) { return a.at_us < b.at_us; });
  for (const ScheduledAction& event : events) {
    // Actions after the end are dropped; one exactly at the end is still scheduled.
    if (event.at_us > scenario_.duration_us) continue;
    console_->at(event.at_us, [this, action = event.action] { apply(action); });
  }
}

Run::~Run() {
  // The host stops watching before the console ends the plugin's threads.
  host_.reset();
  console_.reset();
}

void Run::apply(const Action& action) {
  // Read before the action runs, so observers get the time at which it was applied.
  const uint64_t now = console_->now_us();
  action.kind->apply(*console_, action);
  ++summary_.events;
  tell([&](RunObserver& o) { o.on_event(now, action); });
}

void Run::snapshot() {
  const std::vector<uint8_t> rgb = console_->device<Display>().capture_rgb();
  const uint64_t now = console_->now_us();
  tell([&](RunObserver& o) { o.on_snapshot(now, rgb); });
}

RunSummary Run::run() {
  // A second call returns the first run's summary without running again.
  if (ran_) return summary_;
  ran_ = true;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point wall_start = Clock::now();
  tell([&](RunObserver& o) { o.on_start(*this); });
  const std::string plugin_name = host_->module().record->name;
  // The plugin's own load is counted and reported at time 0, before any console time passes.
  ++summary_.module_changes;
  tell([&](RunObserver& o) { o.on_module(0, plugin_name, true); });

  const uint64_t end = scenario_.duration_us;
  // A tick_us of 0 becomes 1, so each slice moves time on and the loop can end.
  const uint64_t tick = std::max<uint64_t>(settings_.tick_us, 1);
  const uint64_t every = settings_.snapshot_every_us;
  uint64_t next_tick = tick;
  // With snapshots off, next_snapshot is never reached and never limits a slice.
  uint64_t next_snapshot = every != 0 ? every : UINT64_MAX;
  uint64_t last_snapshot = UINT64_MAX;
  while (console_->now_us() < end && !stop_requested_) {
    // Each slice stops at the nearest of the three; with tick 5000 and every 1,000,000, slices end
    // at 5000, 10000, ..., and at 1,000,000 on_tick comes before the snapshot.
    const uint64_t target = std::min({end, next_tick, next_snapshot});
    console_->run_until(target);
    const uint64_t now = console_->now_us();
    if (settings_.realtime) {
      // Sleeps until the wall time since the start matches console time; a slice that took longer
      // is not made up for.
      std::this_thread::sleep_until(wall_start + std::chrono::microseconds(now));
    }
    if (now >= next_tick) {
      tell([&](RunObserver& o) { o.on_tick(now); });
      next_tick += tick;
    }
    if (now >= next_snapshot) {
      snapshot();
      last_snapshot = now;
      next_snapshot += every;
    }
  }
  summary_.plugin = describe_plugin(settings_.plugin_path);
  if (host_->emulated()) summary_.stacks = console_->code_runner()->stack_use();
  // True only when request_stop() ended the loop before the scenario's end.
  summary_.stopped_early = console_->now_us() < end;
  summary_.console_us = console_->now_us();
  summary_.cpu = console_->scheduler().cpu_use();
  const Camera& camera = console_->device<Camera>();
  // Taken before the final snapshot, from the console time reached and the camera's counts at that
  // moment.
  summary_.performance =
      performance_.finish(summary_.console_us, summary_.cpu, camera.frames_streamed(), camera.frames_passed_over());
  // The screen as the run ends is always among the pictures.
  if (every != 0 && last_snapshot != summary_.console_us) {
    snapshot();
  }
  summary_.wall_s = std::chrono::duration<double>(Clock::now() - wall_start).count();
  tell([&](RunObserver& o) { o.on_end(summary_); });
  return summary_;
}

std::string default_clip_path() { return std::string(TIZO_SOURCE_DIR) + "/data/camera-clip.mjpeg"; }

std::string console_plugin_path() { return TIZO_PRX_PATH; }

std::string host_plugin_path(bool client) { return client ? TIZO_CLIENT_PLUGIN_PATH : TIZO_PLUGIN_PATH; }

std::string default_plugin_path(bool client) {
  // The client always uses the host build's test variant; otherwise tizo.prx, when this build made
  // one.
  return client || console_plugin_path().empty() ? host_plugin_path(client) : console_plugin_path();
}

std::string chosen_plugin_path(const std::string& plugin_option, bool host_build, bool client) {
  if (!plugin_option.empty()) return plugin_option;
  // An explicit --plugin path wins over --host-build.
  return host_build ? host_plugin_path(client) : default_plugin_path(client);
}

std::string describe_plugin(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return is_console_module_path(path) ? name + ", the console's module, on the emulated processor"
                                      : name + ", built for this PC";
}

tizo::Result<void> check_plugin(const std::string& path, bool client) {
  std::error_code ec;
  // The error_code overload makes an unreadable path fail here instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return tizo::failure<void>(path + ": no such plugin file");
  // A host build only has to exist; the remaining checks apply to console modules.
  if (!is_console_module_path(path)) return tizo::success();
  if (!console_modules_available()) {
    return tizo::failure<void>(path + ": this build of the simulator has no emulated processor to run it");
  }
  if (client) {
    return tizo::failure<void>(path +
                               ": the console's module carries no test client; the client runs with the host build");
  }
  // The debug file sits beside the module under the same name: plugins/tizo.prx needs
  // plugins/tizo.elf.
  const std::filesystem::path elf = std::filesystem::path(path).replace_extension(".elf");
  if (!std::filesystem::is_regular_file(elf, ec)) {
    return tizo::failure<void>(path + ": no " + elf.filename().string() +
                               " beside it, whose debug information the run reads it by");
  }
  return tizo::success();
}

}  // namespace sim::run
