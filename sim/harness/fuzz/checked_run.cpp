#include "sim/harness/fuzz/checked_run.h"

#include <memory>
#include <vector>

#include "sim/model/devices/camera.h"
#include "sim/model/devices/usb_bus.h"
#include "sim/harness/run/runner.h"

namespace sim::fuzz {

namespace {

using run::ActionKind;

class Checker : public run::RunObserver {
 public:
  explicit Checker(const FuzzCase& c) : case_(c) {}

  void on_start(run::Run& run) override {
    run_ = &run;
    for (const LatencyOverride& latency : case_.latencies) {
      run.console().set_latency(latency.call, latency.us);
    }
    invariants_ = std::make_unique<PluginInvariants>(run.console(), run.host().module(),
                                                     case_.scenario.mode == Mode::vsh);
  }
  void on_frame(const run::FrameRecord& frame) override { invariants_->on_frame(frame.tracker); }
  void on_command(uint64_t /*t_us*/, uint8_t command) override { invariants_->on_command(command); }
  void on_event(uint64_t /*t_us*/, const run::Action& action) override {
    switch (action.kind) {
      case ActionKind::storage_on: invariants_->on_storage(true); break;
      case ActionKind::storage_off: invariants_->on_storage(false); break;
      case ActionKind::start_module: invariants_->on_module_start(action.module); break;
      case ActionKind::unplug:
      case ActionKind::display_mode:
      case ActionKind::display_none: ++other_faults_; break;
      default: break;
    }
  }
  void on_repaint(uint64_t /*t_us*/) override { invariants_->on_display_painted(); }
  void on_tick(uint64_t t_us) override {
    if (!quiet_told_ && t_us >= case_.faults_end_us && faults_spent()) {
      invariants_->on_faults_quiet();
      quiet_told_ = true;
    }
    invariants_->check();
    if (invariants_->failure()) run_->request_stop();
  }

  const PluginInvariants& invariants() const { return *invariants_; }
  uint64_t faults_fired() {
    Camera& camera = run_->console().device<Camera>();
    return camera.setup_fail.fired() + camera.start_fail.fired() + camera.read_fail.fired() +
           camera.corrupt.fired() + camera.truncate.fired() + camera.oversize.fired() +
           run_->console().device<UsbBus>().activate_fail.fired() + other_faults_;
  }

 private:
  bool faults_spent() {
    Camera& camera = run_->console().device<Camera>();
    UsbBus& usb = run_->console().device<UsbBus>();
    return camera.setup_fail.pending() == 0 && camera.start_fail.pending() == 0 &&
           camera.read_fail.pending() == 0 && camera.corrupt.pending() == 0 && camera.truncate.pending() == 0 &&
           camera.oversize.pending() == 0 && usb.activate_fail.pending() == 0 && usb.plugged();
  }

  const FuzzCase& case_;
  run::Run* run_ = nullptr;
  std::unique_ptr<PluginInvariants> invariants_;
  bool quiet_told_ = false;
  uint64_t other_faults_ = 0;
};

}  // namespace

CheckedResult run_checked(const FuzzCase& c, const FrameSource& clip, const std::string& plugin_path) {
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
  run::Run run(c.scenario, settings, std::make_unique<FrameSource>(std::move(frames), clip.name()));
  Checker checker(c);
  run.add_observer(&checker);
  const run::RunSummary summary = run.run();

  CheckedResult result;
  result.failure = checker.invariants().failure();
  result.console_us = summary.console_us;
  result.frames = summary.frames;
  result.frames_checked = checker.invariants().frames_checked();
  result.faults = checker.faults_fired();
  return result;
}

}  // namespace sim::fuzz
