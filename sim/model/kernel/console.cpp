/*
 * Owns one simulated console's parts and keeps a single process-wide current pointer, which is how
 * platform functions find the console they act on. The constructor builds the parts, with memory
 * taking the address space and semaphores and modules taking the console, and makes the new
 * console current. run_until and the destructor make this console current for their span and then
 * restore the earlier one. Latencies are kept by interned call id, and metered routines are
 * collected per loaded module and republished to the scheduler after every change.
 */
#include "sim/model/kernel/console.h"

#include <dlfcn.h>

#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/call.h"
#include "sim/model/kernel/fatal.h"
#include "sim/model/kernel/memory.h"
#include "sim/model/kernel/module_code.h"
#include "sim/model/kernel/modules.h"
#include "sim/model/kernel/semaphores.h"
#include "sim/model/kernel/trace.h"

namespace sim {

namespace {

Console* g_current = nullptr;

}  // namespace

Console::Console(const Config& config)
    : config_(config),
      rng_(config.seed),
      trace_(std::make_unique<Trace>()),
      scheduler_(std::make_unique<Scheduler>(config.scheduler, uids_, rng_)),
      address_space_(std::make_unique<AddressSpace>()),
      memory_(std::make_unique<Memory>(*address_space_, uids_, config.kernel_partition_bytes,
                                       config.user_partition_bytes, config.memory_fill,
                                       config.seed)),
      semaphores_(std::make_unique<Semaphores>(*this)),
      modules_(std::make_unique<Modules>(*this)) {
  trace_->set_enabled(config.trace);
  // The newest console becomes current, replacing any earlier one.
  g_current = this;
}

Console::~Console() {
  // Platform calls made while tearing down (a module's static destructors)
  // still find this console.
  Console* previous = g_current;
  g_current = this;
  // Threads go first, then devices, then metered routines, and only then the modules whose code
  // those routines point into.
  scheduler_->drop_threads();
  while (!device_order_.empty()) {
    // Devices are removed newest first, the reverse of the order they were added in.
    device_order_.pop_back();
  }
  metered_.clear();
  // Tells the scheduler that no metered routines are left, since the routines it was given have
  // just been freed.
  publish_metered();
  modules_->unload_all();
  semaphores_.reset();
  // A different console that was current before teardown is restored; if this one was current,
  // none is.
  g_current = previous == this ? nullptr : previous;
}

Console* Console::current() {
  return g_current;
}

Console& Console::checked_current(const char* call) {
  if (g_current == nullptr) {
    fatal("%s was called with no simulated console", call);
  }
  return *g_current;
}

void Console::make_current() {
  g_current = this;
}

bool Console::run_until(uint64_t t_us) {
  Console* previous = g_current;
  g_current = this;
  const bool more = scheduler_->run_until(t_us);
  // Restores the earlier current console, or leaves this one current when there was none.
  g_current = previous != nullptr ? previous : this;
  return more;
}

void Console::set_latency(std::string_view call, uint64_t us) {
  const uint32_t id = intern_call(call);
  // The table grows to cover the id, with new slots set to 0, so a call whose latency was never
  // set costs nothing; a first id of 5 makes the size 6.
  if (id >= latency_us_.size()) {
    latency_us_.resize(id + 1, 0);
  }
  latency_us_[id] = us;
}

uint64_t Console::latency(std::string_view call) const {
  return latency(intern_call(call));
}

SceModule* Console::register_module(std::string_view name) {
  return modules_->add(name);
}

bool Console::unregister_module(std::string_view name) {
  return modules_->remove(name);
}

int32_t Console::start_module(std::string_view name, int32_t priority) {
  return modules_->start(name, priority);
}

LoadedModule& Console::load_module_file(const std::string& path, uint32_t args, void* argp) {
  return modules_->load_file(path, args, argp);
}

void Console::unload_module(LoadedModule& module) {
  modules_->unload_file(module);
  // Drops that module's metered routines and republishes, so the scheduler keeps no ranges inside
  // unloaded code.
  std::erase_if(metered_, [&](const Metered& m) { return m.module == &module; });
  publish_metered();
}

void Console::meter_routines(const LoadedModule& module, const std::vector<RoutineCost>& costs) {
  Dl_info info;
  // dladdr finds the shared object that holds the module's start function; its load base,
  // dli_fbase, turns the routine addresses found in the module file into host ranges.
  if (dladdr(reinterpret_cast<void*>(module.start), &info) == 0) {
    fatal("cannot find where module %s lies", module.path.c_str());
  }
  std::vector<std::string> names;
  for (const RoutineCost& cost : costs) {
    names.push_back(cost.name);
  }
  auto ranges = module_function_ranges(module.path, reinterpret_cast<uintptr_t>(info.dli_fbase), names);
  for (const RoutineCost& cost : costs) {
    auto it = ranges.find(cost.name);
    if (it == ranges.end()) {
      // Every requested routine must exist in the module; a missing name stops the run.
      fatal("module %s has no routine %s to meter", module.path.c_str(), cost.name.c_str());
    }
    auto routine = std::make_unique<MeteredRoutine>();
    routine->name = cost.name;
    // Each call of the routine is charged a fixed cycle count derived from its instruction count.
    routine->cycles_per_call = cycles_of_instructions(cost.instructions);
    routine->ranges = it->second;
    metered_.push_back({&module, std::move(routine)});
  }
  publish_metered();
}

void Console::publish_metered() {
  std::vector<MeteredRoutine*> routines;
  for (const Metered& m : metered_) {
    routines.push_back(m.routine.get());
  }
  // The scheduler gets a fresh list of raw pointers, while the unique_ptrs in metered_ keep
  // ownership of the routines.
  scheduler_->set_metered_routines(std::move(routines));
}

std::string Console::format_trace() const {
  std::string text;
  for (const TraceRecord& record : trace_->records()) {
    text += format_record(record, scheduler_->thread_name(record.thread_id));
    text += '\n';
  }
  return text;
}

}  // namespace sim
