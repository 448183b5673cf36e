// The console's memory partitions and the blocks taken from them
// (SysMemUserForUser). Partition 1 is the kernel's, 2 the user's, 5 the
// volatile memory; each lies where the console has it
// (sim/model/kernel/address_space.h), and 1 and 2 may be set smaller than the
// console's, so that a failing allocation can be arranged.
// A block lies in its partition's memory, placed as the console places it:
// at the lowest or the highest free address, aligned if asked, or at a given
// address if that memory is free; sizes count in 256-byte units, and a
// request fails when no free piece of the partition is large enough. A new
// block holds a set byte or, by default, bytes drawn from a generator seeded
// with the console's seed (the same bytes for the same seed and order of
// allocations), so that code reading memory it never wrote misbehaves in
// tests as it would on the console.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/uids.h"

namespace sim {

// The partitions the model has: the kernel's, the user's and the volatile
// memory.
inline constexpr int32_t kPartitionKernel = 1;
inline constexpr int32_t kPartitionUserMemory = 2;
inline constexpr int32_t kPartitionVolatile = 5;

struct MemoryBlock {
  int32_t id = 0;
  int32_t partition = 0;
  std::string name;
  uint32_t size_bytes = 0;   // as asked for
  uint32_t taken_bytes = 0;  // rounded up to the granularity
  uint32_t console_address = 0;
  void* address = nullptr;   // the same memory on the host
};

class Memory {
 public:
  static constexpr uint32_t kGranularityBytes = 256;

  Memory(AddressSpace& space, Uids& uids, uint32_t kernel_partition_bytes, uint32_t user_partition_bytes,
         std::optional<uint8_t> fill, uint64_t seed);
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Block types: lowest or highest free address, at an address, lowest or
  // highest with an alignment.
  static constexpr int32_t kLowest = 0;
  static constexpr int32_t kHighest = 1;
  static constexpr int32_t kAtAddress = 2;
  static constexpr int32_t kLowestAligned = 3;
  static constexpr int32_t kHighestAligned = 4;
  // Partitions 1 to 6 exist on the console; beyond is an illegal argument.
  static constexpr int32_t kPartitionsKnown = 7;

  // place is the console address (kAtAddress) or the alignment (the aligned
  // types).
  int32_t allocate(int32_t partition, const char* name, int32_t type, uint32_t size_bytes,
                   uint32_t place = 0);
  void* head_address(int32_t id) const;
  int32_t free(int32_t id);

  // 0 for a partition the model leaves out.
  uint32_t capacity_bytes(int32_t partition) const;
  uint32_t used_bytes(int32_t partition) const;
  // Live blocks, by id.
  std::vector<MemoryBlock> blocks() const;

 private:
  static bool modelled(int32_t partition) {
    return partition == kPartitionKernel || partition == kPartitionUserMemory || partition == kPartitionVolatile;
  }
  // The console address of the free piece for a block of taken bytes, or 0.
  uint32_t place_block(std::size_t partition, int32_t type, uint32_t taken, uint32_t place) const;

  AddressSpace& space_;
  Uids& uids_;
  // By partition number; a partition the model leaves out has no capacity.
  uint32_t base_[kPartitionsKnown] = {};  // physical
  uint32_t capacity_[kPartitionsKnown] = {};
  uint32_t used_[kPartitionsKnown] = {};
  // Each partition's blocks by physical address: id and bytes taken.
  std::map<uint32_t, std::pair<int32_t, uint32_t>> placed_[kPartitionsKnown];
  std::optional<uint8_t> fill_;
  std::mt19937_64 garbage_;
  std::map<int32_t, MemoryBlock> blocks_;
};

}  // namespace sim
