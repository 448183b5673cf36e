// The console's memory partitions and the blocks taken from them
// (SysMemUserForUser). Partition 1 is the kernel's, 2 the user's; both sizes
// are settings, so that a failing allocation can be arranged. A block is real
// host memory aligned to 256 bytes, filled with a set byte or, by default,
// with bytes drawn from a generator seeded with the console's seed (the same
// bytes for the same seed and order of allocations), so that code reading
// memory it never wrote misbehaves in tests as it would on the console; sizes
// count in 256-byte units against the partition. Placement is not modelled:
// past the console's checks of partition, type and alignment, a request fails
// only when the partition's remaining room is too small, or when it asks for
// an address. Every block is freed with the console.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/model/kernel/uids.h"

namespace sim {

struct MemoryBlock {
  int32_t id = 0;
  int32_t partition = 0;
  std::string name;
  uint32_t size_bytes = 0;   // as asked for
  uint32_t taken_bytes = 0;  // rounded up to the granularity
  void* address = nullptr;
};

class Memory {
 public:
  static constexpr uint32_t kGranularityBytes = 256;

  Memory(Uids& uids, uint32_t kernel_partition_bytes, uint32_t user_partition_bytes,
         std::optional<uint8_t> fill, uint64_t seed);
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Block types: lowest or highest free address, at an address, lowest or
  // highest with an alignment. Only the checks of the type and the alignment
  // are modelled; a block at an address is never had.
  static constexpr int32_t kLowest = 0;
  static constexpr int32_t kAtAddress = 2;
  static constexpr int32_t kLowestAligned = 3;
  static constexpr int32_t kHighestAligned = 4;
  // Partitions 1 to 6 exist on the console; beyond is an illegal argument.
  static constexpr int32_t kPartitionsKnown = 7;

  // place is the address (kAtAddress) or the alignment (the aligned types).
  int32_t allocate(int32_t partition, const char* name, int32_t type, uint32_t size_bytes,
                   uint32_t place = 0);
  void* head_address(int32_t id) const;
  int32_t free(int32_t id);

  uint32_t capacity_bytes(int32_t partition) const;
  uint32_t used_bytes(int32_t partition) const;
  // Live blocks, by id.
  std::vector<MemoryBlock> blocks() const;

 private:
  Uids& uids_;
  uint32_t capacity_[3] = {0, 0, 0};
  uint32_t used_[3] = {0, 0, 0};
  std::optional<uint8_t> fill_;
  std::mt19937_64 garbage_;
  std::map<int32_t, MemoryBlock> blocks_;
};

}  // namespace sim
