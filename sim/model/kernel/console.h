// The simulated console: one deterministic PSP-like machine that the plugin's
// own code runs on unchanged.
//
// A Console owns the clock and scheduler, the kernel's objects (threads,
// semaphores, memory blocks, modules), the start-module hook, the trace of
// platform calls, the seeded random generator, per-call latencies and the
// devices. The platform's C functions act on the current console: the one made
// last, or the one running. Tests make many consoles one after another; two
// consoles never run at once.
//
// Tests drive a scenario in steps: set things up, run_until(t), look at the
// state, schedule events, run on. Everything here is called from the host
// thread that owns the console: from test code between runs, from events, or
// from simulated threads inside platform calls. Blocking helpers (sleep_*,
// WaitQueue::wait) need a simulated thread.
//
// Devices are one small class each, made on first use with device<D>(): D is
// constructed from Console& and lives until the console goes; a console ends
// its threads before its devices, and its devices before it unloads modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/loadcore.h"
#include "sim/model/kernel/cpu.h"
#include "sim/model/kernel/scheduler.h"
#include "sim/model/kernel/trace.h"

namespace sim {

class AddressSpace;
class CallSite;
class CodeRunner;
class Memory;
class Modules;
class Semaphores;
struct LoadedModule;

struct Config {
  uint64_t seed = 1;
  SchedulerSettings scheduler;
  // At most the console's (sim/model/kernel/address_space.h).
  uint32_t user_partition_bytes = 24u << 20;   // partition 2
  uint32_t kernel_partition_bytes = 3u << 20;  // partition 1
  // What a new memory block holds: a fixed byte, or by default bytes drawn
  // from the seed, as the console leaves memory as it finds it, not cleared.
  std::optional<uint8_t> memory_fill;
  bool trace = true;
};

// Watches the platform calls of simulated threads, as a debugger's
// breakpoints on the platform's entry points would: on_call as a call begins
// (before its trace record and its latency), on_return as it returns to its
// caller (after any more urgent thread it readied has run), with its result as
// the trace shows it. Neither may block or make platform calls.
class CallWatcher {
 public:
  virtual ~CallWatcher() = default;
  virtual void on_call(const CallSite& site, int32_t thread_id) = 0;
  virtual void on_return(const CallSite& site, int32_t thread_id, int64_t result) = 0;
};

// Base of a console's devices.
class Device {
 public:
  virtual ~Device() = default;
};

class Console {
 public:
  explicit Console(const Config& config = {});
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console that platform calls act on, or null.
  static Console* current();
  // As current(), but a missing console is fatal; call names the caller.
  static Console& checked_current(const char* call);
  void make_current();

  const Config& config() const { return config_; }

  // Time and running (see sim/scheduler.h).
  uint64_t now_us() const { return scheduler_->now_us(); }
  bool run_until(uint64_t t_us);
  bool run_for(uint64_t us) { return run_until(now_us() + us); }

  // Events run in scheduler context at t_us: they may wake threads, start or
  // register modules, and schedule more events, but never block.
  uint64_t at(uint64_t t_us, std::function<void()> fn) {
    return scheduler_->at(t_us, std::move(fn));
  }
  uint64_t after(uint64_t us, std::function<void()> fn) { return at(now_us() + us, std::move(fn)); }
  bool cancel(uint64_t event_id) { return scheduler_->cancel(event_id); }

  // Block the calling simulated thread; others run meanwhile.
  void sleep_until(uint64_t t_us) { scheduler_->sleep_current_until(t_us); }
  void sleep_for(uint64_t us) { scheduler_->sleep_current_until(now_us() + us); }

  // A platform call's latency: the caller blocks that long inside the call.
  void set_latency(std::string_view call, uint64_t us);
  uint64_t latency(std::string_view call) const;
  uint64_t latency(uint32_t call_id) const {
    return call_id < latency_us_.size() ? latency_us_[call_id] : 0;
  }

  // Modules: the registry, the start-module hook, module files (sim/modules.h).
  SceModule* register_module(std::string_view name);
  bool unregister_module(std::string_view name);
  // On a new thread at priority (the system's loader, or a game's own
  // thread): calls the start-module hook with the module's record, then
  // registers it as loaded. Returns the starting thread's id.
  int32_t start_module(std::string_view name, int32_t priority = kLoaderPriority);
  // Loads a plugin built as a shared object and starts it (module_start on a
  // new system thread, with args and argp, once the console runs).
  LoadedModule& load_module_file(const std::string& path, uint32_t args = 0, void* argp = nullptr);
  // Ends the module's threads, drops a hook that lies in it, and unloads it.
  void unload_module(LoadedModule& module);

  // From now on, charges each named routine of the module by the call
  // (sim/model/kernel/cpu.h): the console's instructions one call executes.
  // A name the module does not define is fatal. Unloading the module ends it.
  struct RoutineCost {
    std::string name;
    uint64_t instructions = 0;
  };
  void meter_routines(const LoadedModule& module, const std::vector<RoutineCost>& costs);

  // What runs the code of emulated modules (sim/model/kernel/code_runner.h):
  // the console's processor, which sets itself. Not owned.
  void set_code_runner(CodeRunner* runner) { code_runner_ = runner; }
  CodeRunner* code_runner() const { return code_runner_; }

  // The one watcher of platform calls, or null (the default). Not owned.
  void set_call_watcher(CallWatcher* watcher) { call_watcher_ = watcher; }
  CallWatcher* call_watcher() const { return call_watcher_; }

  // sceKernelDcacheWritebackAll calls so far.
  uint64_t dcache_writebacks() const { return dcache_writebacks_; }
  void count_dcache_writeback() { ++dcache_writebacks_; }

  // The whole trace as text, one call a line.
  std::string format_trace() const;

  Scheduler& scheduler() { return *scheduler_; }
  const Scheduler& scheduler() const { return *scheduler_; }
  Semaphores& semaphores() { return *semaphores_; }
  Modules& modules() { return *modules_; }
  Memory& memory() { return *memory_; }
  AddressSpace& address_space() { return *address_space_; }
  Trace& trace() { return *trace_; }
  const Trace& trace() const { return *trace_; }
  std::mt19937_64& rng() { return rng_; }
  Uids& uids() { return uids_; }

  template <class D>
  D& device() {
    auto it = devices_.find(std::type_index(typeid(D)));
    if (it != devices_.end()) {
      return static_cast<D&>(*device_order_[it->second]);
    }
    auto made = std::make_unique<D>(*this);
    D& device = *made;
    devices_.emplace(std::type_index(typeid(D)), device_order_.size());
    device_order_.push_back(std::move(made));
    return device;
  }

 private:
  Config config_;
  std::mt19937_64 rng_;
  Uids uids_;
  std::unique_ptr<Trace> trace_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<AddressSpace> address_space_;
  std::unique_ptr<Memory> memory_;
  std::unique_ptr<Semaphores> semaphores_;
  std::unique_ptr<Modules> modules_;
  std::vector<uint64_t> latency_us_;
  uint64_t dcache_writebacks_ = 0;
  CallWatcher* call_watcher_ = nullptr;
  CodeRunner* code_runner_ = nullptr;
  struct Metered {
    const LoadedModule* module;
    std::unique_ptr<MeteredRoutine> routine;
  };
  std::vector<Metered> metered_;
  void publish_metered();
  std::unordered_map<std::type_index, std::size_t> devices_;
  std::vector<std::unique_ptr<Device>> device_order_;
};

}  // namespace sim
