// The plugin's heap on a simulated console: the one block it takes and gives
// back, first-fit reuse with coalescing, exhaustion, and long use that leaves
// no trace.
#include "plugin/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/model/kernel/console.h"
#include "sim/model/kernel/memory.h"

namespace {

// Each allocation sits behind an 8-byte header, so kLargest is the biggest payload that fills the
// whole block.
constexpr uint32_t kHeader = 8;
constexpr uint32_t kLargest = Heap::kBlockBytes - kHeader;

// Members are built in declaration order, so the console exists before the heap and outlives it.
class HeapTest : public ::testing::Test {
 protected:
  sim::Console console;
  Heap heap;
};

TEST_F(HeapTest, TheFirstAllocationTakesOneBlockNamedBlockFromTheUserPartition) {
  EXPECT_TRUE(console.memory().blocks().empty());
  // Both 100-byte allocations come from the single block; the first payload starts just past the
  // block's header.
  void* first = heap.alloc(100);
  ASSERT_NE(first, nullptr);
  heap.alloc(100);
  const auto blocks = console.memory().blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].name, "block");
  EXPECT_EQ(blocks[0].partition, 2);
  EXPECT_EQ(blocks[0].size_bytes, Heap::kBlockBytes);
  EXPECT_EQ(first, static_cast<uint8_t*>(blocks[0].address) + kHeader);
}

TEST_F(HeapTest, TheBlockGoesBackOnlyOnceNothingInItIsInUse) {
  const uint32_t user_bytes = console.memory().used_bytes(2);
  // With no block taken there is nothing to give back, so release reports success.
  EXPECT_TRUE(heap.release());  // nothing taken yet
  void* p = heap.alloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(heap.release());
  EXPECT_EQ(console.memory().blocks().size(), 1u);
  heap.free(p);
  EXPECT_TRUE(heap.release());
  EXPECT_TRUE(console.memory().blocks().empty());
  EXPECT_EQ(console.memory().used_bytes(2), user_bytes);
  // The next allocation takes a block again, whole.
  EXPECT_NE(heap.alloc(kLargest), nullptr);
  EXPECT_EQ(console.memory().blocks().size(), 1u);
}

TEST_F(HeapTest, WithoutRoomForTheBlockEveryAllocationFailsAndTriesAgain) {
  sim::Config config;
  // The user partition is 256 bytes short of one block, so every allocation fails; each attempt
  // asks the kernel again and nothing is left held.
  config.user_partition_bytes = Heap::kBlockBytes - 256;
  sim::Console small(config);
  EXPECT_EQ(heap.alloc(8), nullptr);
  EXPECT_EQ(heap.alloc(8), nullptr);
  EXPECT_EQ(small.trace().count("sceKernelAllocPartitionMemory"), 2u);
  EXPECT_TRUE(small.memory().blocks().empty());
}

TEST_F(HeapTest, AllocationsAreEightByteAligned) {
  // Sizes include zero and values just around multiples of 8.
  for (uint32_t size : {0u, 1u, 7u, 8u, 9u, 15u, 17u, 100u, 4093u}) {
    void* p = heap.alloc(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
  }
}

TEST_F(HeapTest, FreedMemoryIsReusedAndNeighboursMerge) {
  void* a = heap.alloc(100);
  void* b = heap.alloc(100);
  void* c = heap.alloc(100);
  heap.free(a);
  // First fit: the freed 100-byte slot is the first one that fits, so a comes back.
  EXPECT_EQ(heap.alloc(100), a);
  heap.free(b);
  heap.free(a);
  // a and b merged: 208 bytes of payload fit where they were, before c.
  void* merged = heap.alloc(208);
  EXPECT_EQ(merged, a);
  EXPECT_LT(merged, c);
}

TEST_F(HeapTest, ExhaustionGivesNullUntilSomethingIsFreed) {
  // A full block cannot hold its own header as well, so this fails.
  EXPECT_EQ(heap.alloc(Heap::kBlockBytes), nullptr);
  void* all = heap.alloc(kLargest);
  ASSERT_NE(all, nullptr);
  // bytes_in_use counts headers, so a kLargest payload reads as the whole block.
  EXPECT_EQ(heap.bytes_in_use(), Heap::kBlockBytes);
  EXPECT_EQ(heap.alloc(1), nullptr);
  heap.free(all);
  EXPECT_EQ(heap.bytes_in_use(), 0u);
  EXPECT_NE(heap.alloc(1), nullptr);
}

TEST_F(HeapTest, FreeIgnoresNullAndAddressesItDidNotGive) {
  void* p = heap.alloc(64);
  const uint32_t in_use = heap.bytes_in_use();
  int outside = 0;
  heap.free(nullptr);
  heap.free(&outside);
  heap.free(static_cast<uint8_t*>(p) + 8);
  // Misaligned: reading a header there would trap on the console's CPU.
  heap.free(static_cast<uint8_t*>(p) + 3);
  heap.free(p);
  heap.free(p);  // twice
  // 64 bytes of payload plus its 8-byte header.
  EXPECT_EQ(in_use, 72u);
  EXPECT_EQ(heap.bytes_in_use(), 0u);
}

TEST_F(HeapTest, TenThousandRoundsOfAllocateAndFreeLeaveItAsItWas) {
  void* first = heap.alloc(1);
  heap.free(first);
  std::vector<void*> live;
  // The fixed seed makes the mix of sizes and frees the same on every run.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    // Dropping the low 8 bits skips the generator's shortest-period bits.
    return state >> 8;
  };
  for (int round = 0; round < 10000; ++round) {
    // Up to 64 live allocations; once any exist, about two rounds in three allocate.
    if (live.size() < 64 && (live.empty() || next() % 3 != 0)) {
      void* p = heap.alloc(next() % 4096);
      ASSERT_NE(p, nullptr) << "round " << round;
      live.push_back(p);
    } else {
      const std::size_t victim = next() % live.size();
      heap.free(live[victim]);
      // Swap with the last entry so removal is constant time.
      live[victim] = live.back();
      live.pop_back();
    }
  }
  for (void* p : live) {
    heap.free(p);
  }
  EXPECT_EQ(heap.bytes_in_use(), 0u);
  // Everything merged back into one free chunk at the start.
  EXPECT_EQ(heap.alloc(kLargest), first);
}

}  // namespace
