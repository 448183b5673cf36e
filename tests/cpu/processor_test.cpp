// tizo.prx's own code on the emulated processor: its routines compute what the
// host build of the same code computes, bit for bit; its module_start runs on
// the loader's thread and its threads on their own, with every platform call
// served by the model; and a fault stops the run naming the thread and the
// function.
#include "sim/model/cpu/processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/skin_pass.h"
#include "platform/threadman.h"
#include "analysis/skin_table.h"
#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/memory.h"
#include "sim/model/kernel/scheduler.h"
#include "sim/model/system/system_software.h"
#include "tests/support/sim_rig.h"

namespace sim {
namespace {

// A block of user memory: its console address and its host bytes.
struct Buffer {
  uint32_t address;
  uint8_t* bytes;
};

Buffer allocate(Console& console, uint32_t size) {
  const int32_t block = console.memory().allocate(kPartitionUserMemory, "test", Memory::kLowest, size, 0);
  EXPECT_GT(block, 0);
  auto* bytes = static_cast<uint8_t*>(console.memory().head_address(block));
  return {console.address_space().console_address(bytes), bytes};
}

// The console address of a function of tizo.prx, by its name in tizo.elf.
uint32_t function(Console& console, const LoadedModule& module, const char* name) {
  void* code = module.symbol(name);
  EXPECT_NE(code, nullptr) << name;
  return console.address_space().console_address(code);
}

TEST(Processor, BuildsTheSkinTableByteForByteAsTheHostBuildDoes) {
  Console console;
  Processor& cpu = console.device<Processor>();
  const LoadedModule& module = cpu.load_module(TIZO_PRX_PATH);
  const Buffer table = allocate(console, sizeof(SkinTable));
  const uint32_t args[] = {table.address};
  cpu.run(function(console, module, "build_skin_table"), args);

  static SkinTable host;
  build_skin_table(host);
  EXPECT_EQ(std::memcmp(table.bytes, &host, sizeof host), 0);
  // The console's count for the fill, give or take what the emulated core's
  // blocks and the module's build add.
  EXPECT_GT(cpu.instructions(), 1'500'000u);
  EXPECT_LT(cpu.instructions(), 3'500'000u);
}

TEST(Processor, ClassifiesAFrameAsTheHostBuildDoes) {
  Console console;
  Processor& cpu = console.device<Processor>();
  const LoadedModule& module = cpu.load_module(TIZO_PRX_PATH);
  constexpr uint32_t kPixels = 160 * 120;
  const Buffer image = allocate(console, kPixels * 4);
  const Buffer mask = allocate(console, kPixels);
  const Buffer cols = allocate(console, 160);
  const Buffer rows = allocate(console, 120);
  const Buffer table = allocate(console, sizeof(SkinTable));
  // Colours near the skin's range, so that the mask has both kinds.
  std::mt19937 rng(7);
  for (uint32_t i = 0; i < kPixels; ++i) {
    const uint32_t r = 120 + static_cast<uint32_t>(rng() % 120);
    const uint32_t g = 60 + static_cast<uint32_t>(rng() % 100);
    const uint32_t b = 40 + static_cast<uint32_t>(rng() % 110);
    const uint32_t pixel = r | g << 8 | b << 16;
    std::memcpy(image.bytes + 4 * i, &pixel, 4);
  }
  const uint32_t build[] = {table.address};
  cpu.run(function(console, module, "build_skin_table"), build);
  const uint32_t classify[] = {image.address, mask.address, cols.address, rows.address, table.address};
  cpu.run(function(console, module, "classify_and_project"), classify);

  static SkinTable host_table;
  build_skin_table(host_table);
  std::vector<uint8_t> host_mask(kPixels), host_cols(160), host_rows(120);
  classify_and_project(reinterpret_cast<const uint32_t*>(image.bytes), host_mask.data(), host_cols.data(),
                       host_rows.data(), &host_table);
  EXPECT_EQ(std::vector<uint8_t>(mask.bytes, mask.bytes + kPixels), host_mask);
  EXPECT_EQ(std::vector<uint8_t>(cols.bytes, cols.bytes + 160), host_cols);
  EXPECT_EQ(std::vector<uint8_t>(rows.bytes, rows.bytes + 120), host_rows);
  const auto skin = std::count(host_mask.begin(), host_mask.end(), 0);
  EXPECT_GT(skin, 0);
  EXPECT_LT(skin, kPixels);
}

TEST(Processor, TizoStartsItsThreadsAndTracksInTheSystemMenu) {
  test_support::SimRig rig;
  Console& console = rig.console();
  console.device<SystemSoftware>().boot(Mode::vsh);
  Processor& cpu = console.device<Processor>();
  const LoadedModule& module = cpu.load_module(TIZO_PRX_PATH);
  console.run_until(1'000'000);
  ASSERT_TRUE(module.start_result.has_value());
  EXPECT_EQ(*module.start_result, 0);
  Scheduler& scheduler = console.scheduler();
  EXPECT_GT(scheduler.find_thread("cs_mgr_thread"), 0);
  EXPECT_GT(scheduler.find_thread("tizo_thread"), 0);

  // After 7 s the monitor starts a tracker; frames flow a second later.
  console.run_until(10'000'000);
  EXPECT_GT(scheduler.find_thread("video_thread"), 0);
  std::size_t decoded = 0;
  for (const TraceRecord* call : rig.calls("sceJpegDecodeMJpeg")) decoded += call->result > 0 ? 1 : 0;
  EXPECT_GT(decoded, 30u);
  EXPECT_GT(rig.calls("sceDisplayGetFrameBuf").size(), 60u);
  // Each thread stayed inside the stack it asked for.
  for (const Processor::StackUse& use : cpu.stack_use()) {
    EXPECT_GT(use.deepest_bytes, 0u) << use.name;
    EXPECT_LT(use.deepest_bytes, use.size_bytes) << use.name;
  }
}

TEST(Processor, AMoreUrgentThreadTakesTheProcessorAtTheInstructionWhereTheTimeRunsOut) {
  test_support::SimRig rig;
  Console& console = rig.console();
  Processor& cpu = console.device<Processor>();
  const LoadedModule& module = cpu.load_module(TIZO_PRX_PATH);
  const Buffer table = allocate(console, sizeof(SkinTable));
  const uint32_t fill = function(console, module, "build_skin_table");
  // A thread filling the skin table (about 2.2 million instructions) and a
  // more urgent one that wakes every millisecond and looks how far it got.
  const int32_t worker = rig.spawn("worker", 40, [&] {
    const uint32_t args[] = {table.address};
    cpu.run(fill, args);
  });
  std::vector<uint64_t> seen;
  rig.spawn("watcher", 20, [&] {
    for (int i = 0; i < 8; ++i) {
      sceKernelDelayThread(1000);
      seen.push_back(cpu.instructions_of(worker));
    }
  });
  rig.run_for(20'000);
  ASSERT_EQ(seen.size(), 8u);
  // Between two wakes the worker has the same processor time, so it gets as
  // far each time, to the instruction (give or take the half cycle an
  // instruction's 1.5 carries), wherever in its blocks the time runs out.
  for (size_t i = 2; i < seen.size(); ++i) {
    const uint64_t step = seen[i] - seen[i - 1];
    const uint64_t first = seen[2] - seen[1];
    EXPECT_LE(std::max(step, first) - std::min(step, first), 1u) << "wake " << i << ": " << step << " against " << first;
    EXPECT_GT(step, 100'000u);
  }
}

// Makes a preview of a frame at an address that is no memory.
void preview_from_nowhere() {
  Console console;
  Processor& cpu = console.device<Processor>();
  const LoadedModule& module = cpu.load_module(TIZO_PRX_PATH);
  const uint32_t args[] = {0x00000100, 0x00000200};
  cpu.run(function(console, module, "make_preview565"), args);
}

TEST(ProcessorDeathTest, AFaultStopsTheRunNamingTheThreadAndTheFunction) {
  EXPECT_DEATH(preview_from_nowhere(), "thread \\(no thread\\).*make_preview565");
}

}  // namespace
}  // namespace sim
