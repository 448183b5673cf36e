// SysMemUserForUser: memory blocks from the console's partitions.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int32_t kPartitionUser = 2;   // user memory
inline constexpr int32_t kAllocLowest = 0;     // type: lowest free address first

// Allocates size_bytes (rounded up to 256) from a partition; returns the
// block's id. Size 0 or no room: kMemblockAllocFailed; null name: kError.
// address is only used by placement types and may be null. Does not block.
int32_t sceKernelAllocPartitionMemory(int32_t partition, const char* name, int32_t type,
                                      uint32_t size_bytes, void* address);

// Returns the first address of a block, or null for an unknown id.
void* sceKernelGetBlockHeadAddr(int32_t blockid);

// Returns a block to its partition.
int32_t sceKernelFreePartitionMemory(int32_t blockid);

}  // extern "C"
