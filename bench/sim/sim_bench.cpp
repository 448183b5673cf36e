// How fast the simulated console runs the plugin's idle shape: one thread
// waiting on a semaphore that nobody signals (the manager), one sleeping 1 us
// in a loop (the monitor without a tracker), one sleeping in 10 us steps (a
// capture thread waiting for the USB connection). The figure is console
// seconds per wall second; the goal is at least 1,000.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/threadman.h"
#include "plugin/manager.h"
#include "plugin/monitor.h"
#include "tracker/skin_tracker.h"
#include "sim/model/kernel/console.h"

namespace {

int32_t g_idle_sema = -1;

int32_t manager(uint32_t /*args*/, void* /*argp*/) {
  for (;;) {
    sceKernelWaitSema(g_idle_sema, 1, nullptr);
  }
}

int32_t monitor(uint32_t /*args*/, void* /*argp*/) {
  for (;;) {
    sceKernelDelayThread(1);
  }
}

int32_t capture(uint32_t /*args*/, void* /*argp*/) {
  for (;;) {
    sceKernelDelayThread(10);
  }
}

void start(const char* name, SceKernelThreadEntry entry, int32_t priority) {
  sceKernelStartThread(sceKernelCreateThread(name, entry, priority, 0x8000, 0, nullptr), 0,
                       nullptr);
}

void BM_IdlePlugin(benchmark::State& state) {
  const uint64_t console_us_per_run = 10'000'000;  // 10 console seconds
  for (auto _ : state) {
    sim::Config config;
    config.trace = false;
    sim::Console console(config);
    g_idle_sema = sceKernelCreateSema(kManagerSemaName, 0, 0, 2, nullptr);
    start(kManagerThreadName, &manager, kManagerPriority);
    start(kMonitorThreadName, &monitor, kMonitorPriority);
    start(kCaptureThreadName, &capture, kCapturePriority);
    console.run_for(console_us_per_run);
  }
  state.counters["console_s_per_wall_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(console_us_per_run) / 1e6,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdlePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
