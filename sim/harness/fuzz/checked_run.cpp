/*
 * Runs one fuzz case on a simulated console and reports what the invariant checker saw. A private
 * observer, Checker, passes the run's frames, commands, storage changes, module starts and
 * repaints to a PluginInvariants it creates when the run starts. On each tick it tells the checker
 * once that faults are quiet, runs the time-based checks and asks the run to stop at the first
 * failure. run_checked copies the clip, builds the settings, attaches the observer, runs, and
 * builds its result from the run's summary and the checker's counts.
 */
#include "sim/harness/fuzz/checked_run.h"

#include <bit>
#include <memory>
#include <random>
#include <vector>

#include "sim/model/devices/usb_bus.h"
#include "sim/harness/run/runner.h"

namespace sim::fuzz {

namespace {

class Checker : public run::RunObserver {
 public:
  explicit Checker(const FuzzCase& c) : case_(c) {}

  // invariants_ exists only from here on, so every other callback needs on_start to come first.
  void on_start(run::Run& run) override {
    run_ = &run;
    invariants_ = std::make_unique<PluginInvariants>(run.host());
  }
  void on_frame(const run::FrameRecord& frame) override { invariants_->on_frame(frame.tracker); }
  void on_command(uint64_t /*t_us*/, uint8_t command) override { invariants_->on_command(command); }
  void on_event(uint64_t /*t_us*/, const Action& action) override {
    if (action.is("storage-on")) invariants_->on_storage(true);
    if (action.is("storage-off")) invariants_->on_storage(false);
    if (action.is("start")) invariants_->on_module_start(action.module, action.priority);
    // Kinds without a fired counter are counted as they are applied; kinds with one are read from
    // the console later, in faults_fired.
    if (action.kind->fault && action.kind->fired == nullptr) ++applied_faults_;
  }
  void on_repaint(uint64_t /*t_us*/) override { invariants_->on_display_painted(); }
  void on_tick(uint64_t t_us) override {
    // Told at most once, and only when the fault window is over, no armed fault is still pending
    // and the camera is plugged in.
    if (!quiet_told_ && t_us >= case_.faults_end_us && faults_spent()) {
      invariants_->on_faults_quiet();
      quiet_told_ = true;
    }
    invariants_->check();
    if (invariants_->failure()) run_->request_stop();
  }

  const PluginInvariants& invariants() const { return *invariants_; }
  // Faults that hit a call or a frame, and faults without a counter as they
  // were applied.
  uint64_t faults_fired() {
    uint64_t fired = applied_faults_;
    for (const EventKind* kind : event_kinds()) {
      if (kind->fired != nullptr) fired += kind->fired(run_->console());
    }
    return fired;
  }

 private:
  // Every armed fault has fired and the camera is on its cable.
  bool faults_spent() {
    Console& console = run_->console();
    for (const EventKind* kind : event_kinds()) {
      if (kind->pending != nullptr && kind->pending(console) != 0) return false;
    }
    return console.device<UsbBus>().plugged();
  }

  const FuzzCase& case_;
  run::Run* run_ = nullptr;
  std::unique_ptr<PluginInvariants> invariants_;
  bool quiet_told_ = false;
  uint64_t applied_faults_ = 0;
};

}  // namespace

uint64_t early_wake_mean_checkpoints(const FuzzCase& c) {
  if (c.jitter_max_us == 0) return 0;
  // A stream of its own, so that the case's draws stay as they are; an
  // octave first, then a point in it, in whole numbers, so that every host
  // draws the same.
  std::mt19937_64 rng(c.seed * 0xD1B54A32D192ED03ull + 0x8BB84B93962EACC9ull);
  // With 16 and 65536 there are 16 - 4 = 12 octaves; low is 16 shifted by 0 to 11, and the result
  // lies in [low, 2*low), so at most 65535.
  const int octaves = std::countr_zero(kMaxEarlyWakeMean) - std::countr_zero(kMinEarlyWakeMean);
  const uint64_t low = kMinEarlyWakeMean << (rng() % static_cast<uint64_t>(octaves));
  return low + rng() % low;
}

CheckedResult run_checked(const FuzzCase& c, const FrameSource& clip, const std::string& plugin_path,
                          std::string* call_trace) {
  // The run's FrameSource owns its frames, so the clip's frames are copied into buffers that can
  // be moved into it.
  std::vector<std::vector<uint8_t>> frames;
  frames.reserve(clip.size());
  for (size_t i = 0; i < clip.size(); ++i) {
    const std::span<const uint8_t> frame = clip.frame(i);
    frames.emplace_back(frame.begin(), frame.end());
  }
  run::RunSettings settings;
  settings.plugin_path = plugin_path;
  settings.snapshot_every_us = 0;
  settings.jitter_max_us = c.jitter_max_us;
  settings.early_wake_mean_checkpoints = early_wake_mean_checkpoints(c);
  settings.call_trace = call_trace != nullptr;
  run::Run run(c.scenario, settings, std::make_unique<FrameSource>(std::move(frames), clip.name()));
  Checker checker(c);
  run.add_observer(&checker);
  const run::RunSummary summary = run.run();
  // The trace is appended, so text already in call_trace stays.
  if (call_trace != nullptr) *call_trace += run.console().format_trace();

  CheckedResult result;
  result.failure = checker.invariants().failure();
  result.console_us = summary.console_us;
  result.frames = summary.frames;
  result.frames_checked = checker.invariants().frames_checked();
  result.faults = checker.faults_fired();
  return result;
}

}  // namespace sim::fuzz
