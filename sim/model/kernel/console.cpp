#include "sim/model/kernel/console.h"

#include "sim/model/kernel/call.h"
#include "sim/model/kernel/fatal.h"
#include "sim/model/kernel/memory.h"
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
      memory_(std::make_unique<Memory>(uids_, config.kernel_partition_bytes,
                                       config.user_partition_bytes, config.memory_fill,
                                       config.seed)),
      semaphores_(std::make_unique<Semaphores>(*this)),
      modules_(std::make_unique<Modules>(*this)) {
  trace_->set_enabled(config.trace);
  g_current = this;
}

Console::~Console() {
  // Platform calls made while tearing down (a module's static destructors)
  // still find this console.
  Console* previous = g_current;
  g_current = this;
  scheduler_->drop_threads();
  while (!device_order_.empty()) {
    device_order_.pop_back();
  }
  modules_->unload_all();
  semaphores_.reset();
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
  g_current = previous != nullptr ? previous : this;
  return more;
}

void Console::set_latency(std::string_view call, uint64_t us) {
  const uint32_t id = intern_call(call);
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

int32_t Console::start_module(std::string_view name) {
  return modules_->start(name);
}

LoadedModule& Console::load_module_file(const std::string& path, uint32_t args, void* argp) {
  return modules_->load_file(path, args, argp);
}

void Console::unload_module(LoadedModule& module) {
  modules_->unload_file(module);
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
