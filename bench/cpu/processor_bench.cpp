// How fast the emulated processor runs tizo.prx's own routines, called from
// no thread with their buffers in the console's memory: instructions a wall
// second, by routine. The routines differ most in how many stores they make:
// Debian 12's Unicorn (2.0.1) takes a slow path for every guest store, which
// sets the pace of a whole run (bench/run: BM_GameRun60s).
//
//   BM_SkinTableFill    build_skin_table: 2.2 M instructions, the table's
//                       131,072 bytes written once
//   BM_SkinPass         classify_and_project over a frame: a load and a
//                       lookup a pixel, 19,200 mask bytes and the counts
//   BM_Preview          make_preview565: a load and a 16-bit store a pixel
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

#include "analysis/skin_table.h"
#include "sim/model/cpu/processor.h"
#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/console.h"
#include "sim/model/kernel/memory.h"

namespace {

constexpr uint32_t kPixels = 160 * 120;

struct Bench {
  sim::Console console;
  sim::Processor& cpu = console.device<sim::Processor>();
  const sim::LoadedModule& module = cpu.load_module(TIZO_PRX_PATH);

  uint32_t allocate(uint32_t bytes) {
    const int32_t block =
        console.memory().allocate(sim::kPartitionUserMemory, "bench", sim::Memory::kLowest, bytes, 0);
    return console.address_space().console_address(console.memory().head_address(block));
  }
  uint32_t function(const char* name) { return console.address_space().console_address(module.symbol(name)); }

  // A frame of colours near the skin's range, so that the mask has both kinds.
  uint32_t frame() {
    const uint32_t address = allocate(kPixels * 4);
    uint8_t* bytes = console.address_space().host(address, kPixels * 4);
    std::mt19937 rng(7);
    const auto draw = [&rng](uint32_t from, uint32_t span) { return from + static_cast<uint32_t>(rng() % span); };
    for (uint32_t i = 0; i < kPixels; ++i) {
      const uint32_t pixel = draw(120, 120) | draw(60, 100) << 8 | draw(40, 110) << 16;
      std::memcpy(bytes + 4 * i, &pixel, 4);
    }
    return address;
  }
};

template <size_t N>
void run_routine(benchmark::State& state, Bench& bench, const char* name, const std::array<uint32_t, N>& args) {
  const uint32_t code = bench.function(name);
  const uint64_t before = bench.cpu.instructions();
  for (auto _ : state) bench.cpu.run(code, args);
  const auto instructions = static_cast<double>(bench.cpu.instructions() - before);
  state.counters["instructions_per_call"] = instructions / static_cast<double>(state.iterations());
  state.counters["instructions_per_s"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
}

void BM_SkinTableFill(benchmark::State& state) {
  Bench bench;
  run_routine(state, bench, "build_skin_table", std::array<uint32_t, 1>{bench.allocate(sizeof(SkinTable))});
}

void BM_SkinPass(benchmark::State& state) {
  Bench bench;
  const uint32_t table = bench.allocate(sizeof(SkinTable));
  bench.cpu.run(bench.function("build_skin_table"), std::array<uint32_t, 1>{table});
  run_routine(state, bench, "classify_and_project",
              std::array<uint32_t, 5>{bench.frame(), bench.allocate(kPixels), bench.allocate(160), bench.allocate(120),
                                      table});
}

void BM_Preview(benchmark::State& state) {
  Bench bench;
  run_routine(state, bench, "make_preview565", std::array<uint32_t, 2>{bench.frame(), bench.allocate(kPixels * 2)});
}

BENCHMARK(BM_SkinTableFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SkinPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kBuildNamed = [] {
  benchmark::AddCustomContext("tizo_build", TIZO_BUILD_DESCRIPTION);
  return true;
}();

}  // namespace
