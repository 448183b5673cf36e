// One run of the whole plugin on a simulated console, from the module's load
// to the end of the scenario.
//
// A Run builds a console with the console's call latencies (and the
// scenario's own), the camera filming the clip and the system software showing
// the system menu or a game, loads the plugin module
// (sim/harness/plugin_host.h), optionally starts the in-process client of the
// tracker that the plugin's test variant carries
// (sim/harness/client/tracker_client.h), applies the scenario's events at
// their console times and runs to the end. It tells its observers
// what happens, in console time order:
//   on_start     once, after the console is built and before anything runs;
//   on_frame     each frame the capture completes, with the clip frame it came
//                from (its index in the clip, also after the clip starts again);
//   on_command   each command the plugin's manager carries out;
//   on_event     each scenario action, as it is applied;
//   on_module    each module load or unload: the plugin, the USB and codec
//                modules ("usb:4", "av:0"), the storage driver, started modules;
//   on_client    each frame the client took;
//   on_repaint   the display's background was painted anew (a mode change);
//   on_tick      every tick_us of console time, between slices of the run;
//   on_snapshot  every snapshot_every_us, and at the end: the 480x272 screen;
//   on_end       once, with the summary.
// on_frame, on_command, on_event, on_module, on_client and on_repaint are
// called from inside the console (simulated threads or scheduler events):
// they must not block or run the console. on_tick and on_snapshot are called
// between slices and may look at anything, or ask the run to stop.
//
// The run is deterministic: the same scenario, clip and settings give the
// same calls in the same order. Randomness comes only from the scenario's
// seed. Host-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/region.h"
#include "hostio/result.h"
#include "sim/model/kernel/console.h"
#include "sim/model/devices/frame_source.h"
#include "sim/harness/plugin_host.h"
#include "sim/harness/run/performance.h"
#include "sim/harness/run/scenario.h"
#include "sim/model/kernel/code_runner.h"

namespace sim::run {

struct FrameRecord {
  uint64_t t_us = 0;
  int64_t clip_frame = -1;  // index in the clip of the camera frame it came from
  uint64_t arrived_us = 0;  // when that frame arrived at the camera
  RegionBox box{};
  int32_t center[2] = {0, 0};
  int32_t offset[2] = {0, 0};
  bool decoded = true;  // the console's decoder took the frame without an error
  TrackerView tracker;  // the tracker that analysed it, as it was then
};

struct ClientRecord {
  uint64_t t_us = 0;
  RegionBox box{};
  int32_t offset[2] = {0, 0};
};

struct RunSummary {
  std::string plugin;  // the build that ran (describe_plugin)
  uint64_t console_us = 0;
  double wall_s = 0;
  uint64_t frames = 0;
  uint64_t commands = 0;
  uint64_t module_changes = 0;
  uint64_t events = 0;
  uint64_t client_frames = 0;
  bool stopped_early = false;  // an observer asked the run to stop
  std::vector<CpuUse> cpu;     // every thread's processor time, by id
  // Each thread's deepest use of its console stack, when the plugin ran on
  // the emulated processor (sim/model/kernel/code_runner.h).
  std::vector<CodeRunner::StackUse> stacks;
  Performance performance;     // what the plugin reached (sim/harness/run/performance.h)
};

class Run;

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void on_start(Run& /*run*/) {}
  virtual void on_frame(const FrameRecord& /*frame*/) {}
  virtual void on_command(uint64_t /*t_us*/, uint8_t /*command*/) {}
  virtual void on_event(uint64_t /*t_us*/, const Action& /*action*/) {}
  virtual void on_module(uint64_t /*t_us*/, const std::string& /*name*/, bool /*loaded*/) {}
  virtual void on_client(const ClientRecord& /*record*/) {}
  virtual void on_repaint(uint64_t /*t_us*/) {}
  virtual void on_tick(uint64_t /*t_us*/) {}
  // rgb: 480x272 pixels of R, G, B bytes, rows packed.
  virtual void on_snapshot(uint64_t /*t_us*/, const std::vector<uint8_t>& /*rgb*/) {}
  virtual void on_end(const RunSummary& /*summary*/) {}
};

struct RunSettings {
  std::string plugin_path;             // tizo.prx or the plugin built as a shared object
  // Start the in-process client thread; the plugin must be the test variant
  // that carries it (default_plugin_path(true)).
  bool client = false;
  bool realtime = false;               // pace console time to the wall clock
  uint64_t snapshot_every_us = 1'000'000;  // 0: no snapshots
  uint64_t tick_us = 5000;
  // Extra time on every sleep's wake-up, drawn up to this bound from the
  // scenario's seed; 0 wakes threads exactly on time.
  uint32_t jitter_max_us = 0;
  // Early wake-ups of sleeping threads inside the plugin's code
  // (SchedulerSettings::early_wake_mean_checkpoints); 0 leaves them off.
  uint64_t early_wake_mean_checkpoints = 0;
  // Keep the console's trace of platform calls (Console::format_trace()); a
  // long run makes millions of calls, so it is off unless someone reads it.
  bool call_trace = false;
};

class Run {
 public:
  // The clip must already be open (FrameSource::open); the plugin file must
  // exist. Builds the console and loads the plugin; nothing runs yet.
  Run(const Scenario& scenario, const RunSettings& settings, std::unique_ptr<FrameSource> clip);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Observers are not owned and must outlive run().
  void add_observer(RunObserver* observer) { observers_.push_back(observer); }

  // Runs to the scenario's end, or until request_stop(); call once.
  RunSummary run();
  // Ends the run after the current slice (from on_tick or on_snapshot).
  void request_stop() { stop_requested_ = true; }

  Console& console() { return *console_; }
  PluginHost& host() { return *host_; }
  const Scenario& scenario() const { return scenario_; }
  const RunSettings& settings() const { return settings_; }
  const FrameSource& clip() const { return *clip_; }

 private:
  void apply(const Action& action);
  void snapshot();
  template <class Fn>
  void tell(Fn fn) {
    for (RunObserver* observer : observers_) fn(*observer);
  }

  Scenario scenario_;
  RunSettings settings_;
  std::unique_ptr<FrameSource> clip_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<PluginHost> host_;
  std::vector<RunObserver*> observers_;
  RunSummary summary_;
  PerformanceRecorder performance_;
  bool stop_requested_ = false;
  bool ran_ = false;
};

// The sample camera clip of the source tree's data folder.
std::string default_clip_path();
// tizo.prx, the module file for the console built with this program, which
// runs on the emulated processor; empty where this build made none (the
// console's cross build, which has no emulated processor either).
std::string console_plugin_path();
// The plugin built for this PC as a shared object, or its test variant with
// the in-process client: faster, and built with the sanitizers where this
// program is; its code takes the console's time by its routines' costs.
std::string host_plugin_path(bool client = false);
// What a run loads unless told otherwise: tizo.prx where this build made it,
// else the host build; the host build's test variant for the client, which
// only the host build carries.
std::string default_plugin_path(bool client = false);
// The plugin a command loads: the --plugin option's path when given, else
// the host build with --host-build, else default_plugin_path.
std::string chosen_plugin_path(const std::string& plugin_option, bool host_build, bool client = false);
// The --plugin option's help, the same in every command.
inline constexpr const char* kPluginOptionHelp =
    "the plugin to load: a module file for the console (.prx, its .elf beside it) or one built for this PC "
    "(default: the tizo.prx built with tizo-sim, or tizo.so where there is none)";
// Which build a plugin path names, for a run's summary: "tizo.prx, the
// console's module, on the emulated processor" or "tizo.so, built for this
// PC".
std::string describe_plugin(const std::string& path);
// Whether a run can load the plugin at path (with the client when asked); a
// failure names the path and says why not.
tizo::Result<void> check_plugin(const std::string& path, bool client);

}  // namespace sim::run
