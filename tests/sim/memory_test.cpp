// Partition memory and the data cache as the console provides them.
#include "sim/model/kernel/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "console_fixture.h"
#include "platform/errors.h"
#include "platform/sysmem.h"
#include "platform/utils.h"

namespace {

constexpr uint32_t kUserBytes = 4096;

struct AllocCase {
  const char* what;
  int32_t partition;
  const char* name;
  uint32_t size_bytes;
  int32_t expected_error;  // 0: succeeds
};

void PrintTo(const AllocCase& c, std::ostream* os) {
  *os << c.what;
}

class PartitionAllocation : public ConsoleTest, public ::testing::WithParamInterface<AllocCase> {
 protected:
  PartitionAllocation() {
    sim::Config config;
    config.user_partition_bytes = kUserBytes;
    remake(config);
  }
};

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
                      AllocCase{"no such partition", 7, "a", 16, psp_error::kIllegalPartition}));

TEST_F(ConsoleTest, BlocksTakeWholeGranulesAndGiveThemBackWhenFreed) {
  sim::Config config;
  config.user_partition_bytes = 1024;
  remake(config);
  int32_t ids[4];
  for (int32_t& id : ids) {
    id = sceKernelAllocPartitionMemory(kPartitionUser, "granule", kAllocLowest, 1, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sceKernelGetBlockHeadAddr(id)) % 256, 0u);
  }
  EXPECT_EQ(sceKernelAllocPartitionMemory(kPartitionUser, "more", kAllocLowest, 1, nullptr),
            psp_error::kMemblockAllocFailed);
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
  EXPECT_EQ(console().dcache_writebacks(), 0u);
  console().run_for(100);
  EXPECT_EQ(console().dcache_writebacks(), 2u);
}

}  // namespace
