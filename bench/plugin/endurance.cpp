// Endurance: the plugin in the system menu, stopped and started again by USB
// storage mode over and over, giving back everything it takes each time.
//
// usage: endurance [--cycles N] [--report-every N] [--seed N] [--reload]
//
// --reload runs the module's whole life instead: load, run, module_stop and
// unload in every cycle, with user memory checked (bench/plugin/reload_cycles.h).
//
// One cycle: the monitor posts CMD_START and the manager brings the camera
// stack up; the moment that start is done, storage mode comes on, the
// monitor's next pass posts CMD_STOP and the manager takes the stack down; the
// moment that stop is done, storage mode goes off and the monitor's next pass
// starts tracking again. No cycle can be shorter in console time: the monitor
// looks for the storage driver once per pass, and with a tracker each pass
// first waits for a vertical blank; the rest is the module loads and unloads.
//
// After every stop the console must be as it was after the first stop: the
// plugin heap's bytes in use (the work buffer alone), the number of threads,
// semaphores and memory blocks; the camera and codec modules unloaded, with
// three loads and three unloads per cycle; USB deactivated with only the bus
// driver left running; the decoder finished. The first difference ends the
// run with exit status 1; a bad flag exits with 2.
//
// Prints progress every --report-every cycles, then the wall time, cycles per
// wall second, console time per cycle, the wall time that 1,000,000 cycles
// take at the measured rate, and the process's resident memory.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "bench/plugin/reload_cycles.h"
#include "plugin/commands.h"
#include "sim/harness/plugin_host.h"
#include "sim/model/system/usb_storage.h"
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

namespace {

constexpr uint64_t kModuleLoadsPerCycle = 3;  // USB modules 2 and 4, codec module 0
// A cycle takes about a quarter of a console second; one that has not ended
// after ten has stalled.
constexpr uint64_t kStallUs = 10'000'000;
constexpr uint64_t kStepUs = 1'000'000;
constexpr uint64_t kReferenceCycles = 1'000'000;

struct Snapshot {
  uint32_t heap_bytes = 0;
  size_t threads = 0;
  size_t semaphores = 0;
  size_t memory_blocks = 0;
};

double resident_mib() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) {
    return 0.0;
  }
  unsigned long pages = 0;
  unsigned long resident = 0;
  const int got = std::fscanf(statm, "%lu %lu", &pages, &resident);
  std::fclose(statm);
  return got == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0
                  : 0.0;
}

class Endurance {
 public:
  explicit Endurance(uint64_t seed);
  ~Endurance();
  Endurance(const Endurance&) = delete;
  Endurance& operator=(const Endurance&) = delete;

  // Runs until cycles stops have been checked; returns the exit status.
  int run(uint64_t cycles, uint64_t report_every);

 private:
  static sim::Config make_config(uint64_t seed);
  void command_done(uint8_t command);
  void after_stop();
  Snapshot snapshot();
  std::optional<std::string> unbalanced(const Snapshot& now);
  void report(const char* label, uint64_t cycles, double wall_s);

  std::unique_ptr<sim::FrameSource> source_ = sim::make_synthetic_source();
  sim::Console console_;
  std::unique_ptr<sim::PluginHost> host_;
  uint64_t target_ = 0;
  uint64_t stops_ = 0;
  uint64_t first_stop_us_ = 0;
  uint64_t last_stop_us_ = 0;
  uint64_t loads_ = 0;
  uint64_t unloads_ = 0;
  std::optional<Snapshot> baseline_;
  std::optional<std::string> failure_;
};

sim::Config Endurance::make_config(uint64_t seed) {
  sim::Config config;
  config.seed = seed;
  config.trace = false;  // a million cycles of calls; nobody reads them
  return config;
}

Endurance::Endurance(uint64_t seed) : console_(make_config(seed)) {
  console_.make_current();
  sim::use_console_latencies(console_);
  console_.device<sim::Camera>().set_source(source_.get());
  console_.device<sim::UtilityModules>().on_change = [this](const std::string& /*name*/, bool loaded) {
    ++(loaded ? loads_ : unloads_);
  };
  host_ = std::make_unique<sim::PluginHost>(console_, TIZO_PLUGIN_PATH, sim::Mode::vsh);
  host_->watch().on_command = [this](uint8_t command) { command_done(command); };
}

Endurance::~Endurance() = default;

// Runs on the manager's thread; the storage driver comes and goes in an event
// at the same instant, as soon as the manager blocks again.
void Endurance::command_done(uint8_t command) {
  if (command == CMD_START) {
    console_.at(console_.now_us(), [this] { console_.register_module(sim::kStorageDriver); });
  } else if (command == CMD_STOP) {
    console_.at(console_.now_us(), [this] { after_stop(); });
  }
}

void Endurance::after_stop() {
  ++stops_;
  last_stop_us_ = console_.now_us();
  const Snapshot now = snapshot();
  if (!baseline_) {
    baseline_ = now;
    first_stop_us_ = last_stop_us_;
  }
  if (!failure_) {
    failure_ = unbalanced(now);
  }
  // With storage mode left on after the last cycle, no further one begins.
  if (stops_ < target_) {
    console_.unregister_module(sim::kStorageDriver);
  }
}

Snapshot Endurance::snapshot() {
  Snapshot s;
  s.heap_bytes = host_->heap_bytes_in_use();
  s.threads = console_.scheduler().thread_ids().size();
  s.semaphores = console_.semaphores().live();
  s.memory_blocks = console_.memory().blocks().size();
  return s;
}

std::optional<std::string> Endurance::unbalanced(const Snapshot& now) {
  const Snapshot& base = *baseline_;
  const std::string at = "after stop " + std::to_string(stops_) + ": ";
  if (now.heap_bytes != base.heap_bytes) {
    return at + std::to_string(now.heap_bytes) + " heap bytes in use, " + std::to_string(base.heap_bytes) +
           " after the first stop";
  }
  if (now.threads != base.threads) {
    return at + std::to_string(now.threads) + " threads, " + std::to_string(base.threads) + " after the first stop";
  }
  if (now.semaphores != base.semaphores) {
    return at + std::to_string(now.semaphores) + " semaphores, " + std::to_string(base.semaphores) +
           " after the first stop";
  }
  if (now.memory_blocks != base.memory_blocks) {
    return at + std::to_string(now.memory_blocks) + " memory blocks, " + std::to_string(base.memory_blocks) +
           " after the first stop";
  }
  if (loads_ != unloads_ || loads_ != kModuleLoadsPerCycle * stops_) {
    return at + std::to_string(loads_) + " module loads and " + std::to_string(unloads_) + " unloads";
  }
  const sim::UsbBus& usb = console_.device<sim::UsbBus>();
  if (usb.activated() || usb.driver_started("USBAccBaseDriver") || usb.driver_started("USBCamDriver") ||
      usb.driver_started("USBCamMicDriver")) {
    return at + "USB is still activated or a camera driver still runs";
  }
  if (console_.device<sim::MjpegDecoder>().state() != 0) {
    return at + "the decoder is not finished";
  }
  return std::nullopt;
}

void Endurance::report(const char* label, uint64_t cycles, double wall_s) {
  const double rate = wall_s > 0.0 ? static_cast<double>(cycles) / wall_s : 0.0;
  // From stop to stop, which leaves out the plugin's first seven seconds.
  const double console_ms =
      cycles > 1 ? static_cast<double>(last_stop_us_ - first_stop_us_) / 1000.0 / static_cast<double>(cycles - 1)
                 : 0.0;
  std::printf("%s %" PRIu64 " cycles  %.1f s wall  %.0f cycles/s  %.1f console ms/cycle  %.1f MiB resident\n", label,
              cycles, wall_s, rate, console_ms, resident_mib());
  std::fflush(stdout);
}

int Endurance::run(uint64_t cycles, uint64_t report_every) {
  const auto wall_start = std::chrono::steady_clock::now();
  auto wall_s = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count(); };
  target_ = cycles;
  uint64_t next_report = report_every;
  while (stops_ < cycles && !failure_) {
    console_.run_for(kStepUs);
    if (stops_ < cycles && stops_ > 0 && console_.now_us() - last_stop_us_ > kStallUs) {
      failure_ = "no stop for " + std::to_string(kStallUs / 1000000) + " console seconds after stop " +
                 std::to_string(stops_);
    }
    if (report_every > 0 && stops_ >= next_report) {
      report("progress", stops_, wall_s());
      next_report += report_every;
    }
  }
  const double total_s = wall_s();
  if (failure_) {
    std::fprintf(stderr, "endurance: %s\n", failure_->c_str());
    return 1;
  }
  report("done", stops_, total_s);
  const Snapshot& base = *baseline_;
  std::printf("balanced after every stop: %u heap bytes in use, %zu threads, %zu semaphores, %zu memory blocks, "
              "%" PRIu64 " module loads and unloads\n",
              base.heap_bytes, base.threads, base.semaphores, base.memory_blocks, loads_);
  std::printf("%" PRIu64 " cycles take %.1f min at this rate\n", kReferenceCycles,
              static_cast<double>(kReferenceCycles) / (static_cast<double>(stops_) / total_s) / 60.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Starts and stops the plugin by USB storage mode, checking that nothing leaks", "endurance");
  uint64_t cycles = kReferenceCycles;
  uint64_t report_every = 100'000;
  uint64_t seed = 1;
  bool reload = false;
  app.add_option("--cycles", cycles, "start/stop cycles to run")->check(CLI::PositiveNumber);
  app.add_option("--report-every", report_every, "print progress every N cycles (0: only at the end)");
  app.add_option("--seed", seed, "the console's random seed");
  app.add_flag("--reload", reload,
               "load, run, stop and unload the module in every cycle, checking that user memory comes back");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (reload) {
    return run_reload_cycles(cycles, report_every, seed);
  }
  Endurance endurance(seed);
  return endurance.run(cycles, report_every);
}
