// Partition memory and the data cache as the console provides them.
#include "sim/model/kernel/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "console_fixture.h"
#include "platform/errors.h"
#include "platform/sysmem.h"
#include "platform/threadman.h"
#include "platform/utils.h"

namespace {

// Size of the user partition for every PartitionAllocation case; the "whole partition" and "one
// byte too many" rows are measured from it, so changing it moves both boundaries.
constexpr uint32_t kUserBytes = 4096;

// One row of the allocation table: the partition number, name and size passed to the call, and the
// exact result expected, where 0 means any positive block id.
struct AllocCase {
  const char* what;
  int32_t partition;
  const char* name;
  uint32_t size_bytes;
  int32_t expected_error;  // 0: succeeds
};

// gtest uses this overload to name a parameter in test output, so a failing row shows its what
// text instead of the struct's raw bytes.
void PrintTo(const AllocCase& c, std::ostream* os) {
  *os << c.what;
}

class PartitionAllocation : public ConsoleTest, public ::testing::WithParamInterface<AllocCase> {
 protected:
  // Each row gets a fresh console with a 4096-byte user partition, so every case starts with no
  // blocks; the empty check on failure depends on that.
  PartitionAllocation() {
    sim::Config config;
    config.user_partition_bytes = kUserBytes;
    remake(config);
  }
};

// Every row asks for the lowest free place with no address; a refused request must leave no block
// behind, and an accepted one must give an id that maps to a head address.
TEST_P(PartitionAllocation, SucceedsOrFailsAsTheConsoleDoes) {
  const AllocCase& c = GetParam();
  const int32_t id =
      sceKernelAllocPartitionMemory(c.partition, c.name, kAllocLowest, c.size_bytes, nullptr);
  if (c.expected_error != 0) {
    EXPECT_EQ(id, c.expected_error) << c.what;
    EXPECT_TRUE(console().memory().blocks().empty()) << c.what;
  } else {
    ASSERT_GT(id, 0) << c.what;
    EXPECT_NE(sceKernelGetBlockHeadAddr(id), nullptr) << c.what;
  }
}

// 0 bytes and 4097 bytes are refused, and 0xFFFFFFFF is refused as well because rounding it up to
// whole granules wraps past zero. A missing name gets the generic error, partitions 7 and 0 are
// illegal arguments, and partition 3 is refused as not open to user code.
INSTANTIATE_TEST_SUITE_P(
    Console, PartitionAllocation,
    ::testing::Values(AllocCase{"the whole partition", 2, "a", kUserBytes, 0},
                      AllocCase{"one byte", 2, "a", 1, 0},
                      AllocCase{"size 0", 2, "a", 0, psp_error::kMemblockAllocFailed},
                      AllocCase{"one byte too many", 2, "a", kUserBytes + 1,
                                psp_error::kMemblockAllocFailed},
                      AllocCase{"a size that wraps when rounded up", 2, "a", 0xFFFFFFFFu,
                                psp_error::kMemblockAllocFailed},
                      AllocCase{"no name", 2, nullptr, 16, psp_error::kError},
                      AllocCase{"no such partition", 7, "a", 16, psp_error::kIllegalArgument},
                      AllocCase{"partition 0", 0, "a", 16, psp_error::kIllegalArgument},
                      AllocCase{"a partition user code may not use", 3, "a", 16,
                                psp_error::kIllegalPartition}));

// One allocation type with its place argument; for the aligned types the place carries an
// alignment rather than an address.
struct TypeCase {
  int32_t type;
  uint32_t place;
  const char* name;
  int32_t expected_error;  // 0: succeeds
};

// The console's checks of the type and alignment (recorded); the bad type is
// reported before a missing name.
TEST_F(ConsoleTest, AllocationTypesAreCheckedAsTheConsoleChecksThem) {
  // The rows share one console and run in order, so each success is freed at once and the next row
  // sees the partition empty again. Type 5 is given with a null name and must still get the type
  // error, which fixes the order of the two checks.
  for (const TypeCase& c :
       {TypeCase{-1, 0, "a", psp_error::kIllegalMemblockType},
        TypeCase{5, 0, nullptr, psp_error::kIllegalMemblockType},
        TypeCase{1, 0, "a", 0}, TypeCase{2, 0, "a", psp_error::kMemblockAllocFailed},
        TypeCase{3, 0, "a", psp_error::kIllegalAlignmentSize},
        TypeCase{4, 0x60, "a", psp_error::kIllegalAlignmentSize}, TypeCase{3, 0x100, "a", 0},
        TypeCase{4, 1, "a", 0}}) {
    void* place = reinterpret_cast<void*>(static_cast<uintptr_t>(c.place));
    // Every row asks for 0x1000 bytes of the user partition; only the type and the place vary.
    const int32_t result = sceKernelAllocPartitionMemory(kPartitionUser, c.name, c.type, 0x1000, place);
    if (c.expected_error == 0) {
      EXPECT_GT(result, 0) << "type " << c.type;
      sceKernelFreePartitionMemory(result);
    } else {
      EXPECT_EQ(result, c.expected_error) << "type " << c.type << " place " << c.place;
    }
  }
}

// A 1024-byte partition holds exactly four 256-byte granules, so four one-byte requests fill it.
TEST_F(ConsoleTest, BlocksTakeWholeGranulesAndGiveThemBackWhenFreed) {
  sim::Config config;
  config.user_partition_bytes = 1024;
  remake(config);
  int32_t ids[4];
  for (int32_t& id : ids) {
    id = sceKernelAllocPartitionMemory(kPartitionUser, "granule", kAllocLowest, 1, nullptr);
    ASSERT_GT(id, 0);
    // A head address that is a multiple of 256 shows each one-byte block starts on a granule of
    // its own.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sceKernelGetBlockHeadAddr(id)) % 256, 0u);
  }
  // A fifth request fails although only four bytes are in use: no whole granule is left.
  EXPECT_EQ(sceKernelAllocPartitionMemory(kPartitionUser, "more", kAllocLowest, 1, nullptr),
            psp_error::kMemblockAllocFailed);
  // Freeing ids[2] gives its granule back: the id then has no head address, a second free reports
  // an unknown uid, and a full 256-byte request fits in the hole.
  EXPECT_EQ(sceKernelFreePartitionMemory(ids[2]), 0);
  EXPECT_EQ(sceKernelGetBlockHeadAddr(ids[2]), nullptr);
  EXPECT_EQ(sceKernelFreePartitionMemory(ids[2]), psp_error::kUnknownUid);
  EXPECT_GT(sceKernelAllocPartitionMemory(kPartitionUser, "more", kAllocLowest, 256, nullptr), 0);
}

TEST_F(ConsoleTest, DataCacheWriteBacksAreCounted) {
  spawn("drawer", 20, [] {
    sceKernelDcacheWritebackAll();
    sceKernelDcacheWritebackAll();
  });
  // Spawning only starts the thread; nothing runs before run_for, so no write-back has happened
  // yet.
  EXPECT_EQ(console().dcache_writebacks(), 0u);
  console().run_for(100);
  EXPECT_EQ(console().dcache_writebacks(), 2u);
}

}  // namespace

namespace {

// The bytes of a new 1 KiB block on a console made with config.
std::vector<uint8_t> new_block_bytes(const sim::Config& config) {
  // A console of its own per call, so two calls with the same config start from the same state.
  sim::Console console(config);
  const int32_t id = sceKernelAllocPartitionMemory(kPartitionUser, "fresh", kAllocLowest, 1024, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(sceKernelGetBlockHeadAddr(id));
  // The bytes are copied out because the console, and the memory behind the block, is gone once
  // the function returns.
  return std::vector<uint8_t>(bytes, bytes + 1024);
}

TEST(MemoryFill, ANewBlockHoldsBytesDrawnFromTheSeedNotZeros) {
  sim::Config config;
  config.seed = 7;
  const std::vector<uint8_t> first = new_block_bytes(config);
  // The fill is reproducible: the same seed on a new console gives the same 1024 bytes.
  EXPECT_EQ(new_block_bytes(config), first) << "the same seed must give the same bytes";
  std::size_t zeros = 0;
  for (uint8_t byte : first) {
    zeros += byte == 0 ? 1 : 0;
  }
  // A cleared block, or one mostly cleared, would hide reads of memory that
  // code never wrote.
  EXPECT_LT(zeros, first.size() / 16);
  config.seed = 8;
  // Another seed must give other bytes.
  EXPECT_NE(new_block_bytes(config), first);
}

TEST(MemoryFill, AFixedByteCanStillBeAskedFor) {
  sim::Config config;
  // Setting memory_fill asks for that one byte in place of seeded bytes.
  config.memory_fill = 0xAB;
  for (uint8_t byte : new_block_bytes(config)) {
    // ASSERT stops at the first wrong byte instead of reporting up to 1024 failures.
    ASSERT_EQ(byte, 0xAB);
  }
}

// Reads a byte deep below the caller's frame: stack the thread has not used,
// within the 64 KiB the thread asks for.
__attribute__((noinline)) uint8_t unused_stack_byte() {
  // volatile keeps the local in memory, so its address is a real address on the thread's stack.
  volatile uint8_t here = 0;
  // 16 KiB below the local stays inside the 64 KiB stack but well below anything the short entry
  // has touched; the volatile read keeps the compiler from dropping it.
  const auto* below =
      reinterpret_cast<const volatile uint8_t*>(reinterpret_cast<uintptr_t>(&here) - 16 * 1024);
  return *below;
}

TEST_F(ConsoleTest, ANewThreadsStackIsFilledWith0xFFUnlessItsAttributeSaysNot) {
  struct Case {
    uint32_t attribute;
    uint8_t expected;
  };
  for (const Case& c : {Case{0, 0xFF}, Case{0x100000, 0x00}}) {
    // Starts at 0x5A, neither expected value, so a thread that never ran cannot pass.
    uint8_t seen = 0x5A;
    // A lambda without captures, so it converts to the plain function pointer thread creation
    // takes; it writes the byte through the pointer it is handed.
    int32_t (*entry)(uint32_t, void*) = [](uint32_t, void* argp) {
      **static_cast<uint8_t**>(argp) = unused_stack_byte();
      return 0;
    };
    // 0x10000 is the 64 KiB stack that the read 16 KiB down relies on.
    const int32_t id = sceKernelCreateThread("stack", entry, 20, 0x10000, c.attribute, nullptr);
    uint8_t* out = &seen;
    // The start arguments are the pointer itself, sizeof out bytes, so the thread's copy of them
    // still points at seen.
    ASSERT_EQ(sceKernelStartThread(id, sizeof out, &out), 0);
    console().run_for(100);
    // Without the fill the host's fresh stack pages read as zeros.
    EXPECT_EQ(seen, c.expected) << "attribute 0x" << std::hex << c.attribute;
  }
}

}  // namespace
