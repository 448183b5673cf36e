// The console's memory map and where partition memory places its blocks, as
// recorded on the console: the lowest or highest free address, aligned when
// asked, at a given address when it is free, and never across a block.
#include "sim/model/kernel/address_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "console_fixture.h"
#include "platform/errors.h"
#include "platform/loadcore.h"
#include "platform/sysmem.h"
#include "sim/model/kernel/memory.h"

namespace {

using namespace sim::console_map;

TEST(AddressSpace, EveryViewReachesTheSameBytes) {
  sim::AddressSpace space;
  for (const uint32_t physical : {kScratchpad, kVram + 0x1000, kUserPartition + 0x40, kKernelPartition + 0x100}) {
    uint8_t* cached = space.host(physical, 4);
    ASSERT_NE(cached, nullptr) << std::hex << physical;
    for (const uint32_t view : {kUncachedView, kKernelView, kKernelUncachedView}) {
      EXPECT_EQ(space.host(physical | view, 4), cached) << std::hex << (physical | view);
    }
  }
  std::memcpy(space.host(kUserPartition | kUncachedView, 4), "tizo", 4);
  EXPECT_EQ(std::memcmp(space.host(kUserPartition, 4), "tizo", 4), 0);
}

TEST(AddressSpace, NothingOutsideTheRegionsIsMemory) {
  sim::AddressSpace space;
  const struct {
    uint32_t address;
    uint32_t bytes;
  } outside[] = {
      {0, 1},                              // below the scratchpad
      {kScratchpad + kScratchpadBytes, 1},  // past it
      {kVram + kVramBytes - 2, 4},          // across VRAM's end
      {kRam + kRamBytes, 1},                // past RAM
      {kUserPartition | 0x20000000, 1},     // a view the console does not have
      {kUserPartition | 0xE0000000, 1},
  };
  for (const auto& o : outside) {
    EXPECT_EQ(space.host(o.address, o.bytes), nullptr) << std::hex << o.address;
  }
  int on_the_host = 0;
  EXPECT_EQ(space.console_address(&on_the_host), 0u);
}

TEST(AddressSpace, HandsOutKernelMemoryInTheKernelsViewAndTheRestInTheUsers) {
  sim::AddressSpace space;
  EXPECT_EQ(space.console_address(space.host(kUserPartition + 0x100)), kUserPartition + 0x100);
  EXPECT_EQ(space.console_address(space.host(kVram)), kVram);
  EXPECT_EQ(space.console_address(space.host(kKernelPartition + 8)), (kKernelPartition + 8) | kKernelView);
  EXPECT_EQ(space.console_address(space.host(kKernelObjects)), kKernelObjects | kKernelView);
}

uint32_t address_of(int32_t block) {
  const void* head = sceKernelGetBlockHeadAddr(block);
  return sim::Console::current()->address_space().console_address(head);
}

int32_t allocate(int32_t type, uint32_t size, uint32_t place = 0) {
  return sceKernelAllocPartitionMemory(kPartitionUser, "block", type, size,
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(place)));
}

TEST_F(ConsoleTest, BlocksArePlacedAsTheConsolePlacesThem) {
  sim::Config config;
  config.user_partition_bytes = 1u << 20;
  remake(config);
  const uint32_t top = kUserPartition + config.user_partition_bytes;
  const int32_t low = allocate(sim::Memory::kLowest, 0x10);
  const int32_t high = allocate(sim::Memory::kHighest, 0x10);
  EXPECT_EQ(address_of(low), kUserPartition);
  EXPECT_EQ(address_of(high), top - 0x100);
  // 1-byte blocks lie a granule apart, 0x101-byte ones two.
  const int32_t next = allocate(sim::Memory::kLowest, 1);
  EXPECT_EQ(address_of(next) - address_of(low), 0x100u);
  const int32_t aligned = allocate(sim::Memory::kLowestAligned, 0x1000, 0x1000);
  EXPECT_EQ(address_of(aligned), kUserPartition + 0x1000);
  const int32_t aligned_high = allocate(sim::Memory::kHighestAligned, 0x1000, 0x4000);
  EXPECT_EQ(address_of(aligned_high), top - 0x4000);
  // At an address: only where that memory is free.
  EXPECT_EQ(allocate(sim::Memory::kAtAddress, 0x1000, kUserPartition), psp_error::kMemblockAllocFailed);
  EXPECT_EQ(allocate(sim::Memory::kAtAddress, 0x1000, kUserPartition + 0x1800), psp_error::kMemblockAllocFailed);
  const int32_t at = allocate(sim::Memory::kAtAddress, 0x1000, kUserPartition + 0x2000);
  EXPECT_EQ(address_of(at), kUserPartition + 0x2000);
  // An alignment no piece of the partition can meet.
  EXPECT_EQ(allocate(sim::Memory::kLowestAligned, 0x1000, 0x1000000), psp_error::kMemblockAllocFailed);
}

TEST_F(ConsoleTest, ARequestNeedsOneFreePieceLargeEnough) {
  sim::Config config;
  config.user_partition_bytes = 8 * 0x8000;
  remake(config);
  int32_t blocks[8];
  for (int32_t& block : blocks) block = allocate(sim::Memory::kLowest, 0x8000);
  // Freeing two blocks apart leaves 0x10000 free bytes in two pieces.
  sceKernelFreePartitionMemory(blocks[1]);
  sceKernelFreePartitionMemory(blocks[5]);
  EXPECT_EQ(allocate(sim::Memory::kLowest, 0x10000), psp_error::kMemblockAllocFailed);
  const int32_t hole = allocate(sim::Memory::kHighest, 0x8000);
  EXPECT_EQ(address_of(hole), kUserPartition + 5 * 0x8000);
}

TEST_F(ConsoleTest, ModuleRecordsLieInTheKernelsMemory) {
  console().register_module("VshControl");
  const SceModule* record = sceKernelFindModuleByName("VshControl");
  ASSERT_NE(record, nullptr);
  const uint32_t address = console().address_space().console_address(record);
  EXPECT_GE(address, kKernelObjects | kKernelView);
  EXPECT_LT(address, (kKernelObjects + kKernelObjectsBytes) | kKernelView);
}

}  // namespace
