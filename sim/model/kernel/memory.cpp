/*
 * Models the console's memory partitions and the blocks taken from them. The constructor records
 * each modelled partition's physical base and capacity and poisons it. allocate checks its
 * arguments in a fixed order, rounds the size up to 256 bytes, asks place_block for a free
 * physical address, fills the block and records it twice: in placed_ by address within its
 * partition, and in blocks_ by id. free undoes both records and poisons the memory again, while
 * used_ keeps each partition's taken total so that a request too large for the remaining bytes
 * fails before any search.
 */
#include "sim/model/kernel/memory.h"

#include <iterator>
#include <cstring>

#include "platform/errors.h"
#include "sim/model/kernel/fatal.h"

// Under AddressSanitizer the partitions' free memory is poisoned, so that a
// read or write past a block into memory nobody holds is reported although
// every block lies in the one mapping of the console's memory.
#if defined(__SANITIZE_ADDRESS__)
#define TIZO_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIZO_MEMORY_ASAN 1
#endif
#endif
#ifdef TIZO_MEMORY_ASAN
#include <sanitizer/asan_interface.h>
#define MEMORY_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MEMORY_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
// Without the sanitizer both macros expand to nothing, so every call site stays the same in each
// build.
#define MEMORY_POISON(p, n) static_cast<void>(0)
#define MEMORY_UNPOISON(p, n) static_cast<void>(0)
#endif

namespace sim {

Memory::Memory(AddressSpace& space, Uids& uids, uint32_t kernel_partition_bytes, uint32_t user_partition_bytes,
               std::optional<uint8_t> fill, uint64_t seed)
    : space_(space), uids_(uids), fill_(fill), garbage_(seed) {
  // Sizes can only shrink a partition from the console's; a larger one would not fit where base_
  // puts it, so it is fatal.
  if (kernel_partition_bytes > console_map::kKernelPartitionBytes ||
      user_partition_bytes > console_map::kUserPartitionBytes) {
    fatal("partitions of %u and %u bytes do not fit the console's %u and %u", kernel_partition_bytes,
          user_partition_bytes, console_map::kKernelPartitionBytes, console_map::kUserPartitionBytes);
  }
  base_[kPartitionKernel] = console_map::kKernelPartition;
  base_[kPartitionUserMemory] = console_map::kUserPartition;
  base_[kPartitionVolatile] = console_map::kVolatilePartition;
  capacity_[kPartitionKernel] = kernel_partition_bytes;
  capacity_[kPartitionUserMemory] = user_partition_bytes;
  // The volatile partition always keeps its full console size; no argument can shrink it.
  capacity_[kPartitionVolatile] = console_map::kVolatilePartitionBytes;
  for (std::size_t p = 0; p < kPartitionsKnown; ++p) {
    // Partitions the model leaves out keep zero capacity and are neither poisoned nor unpoisoned.
    if (capacity_[p] > 0) {
      MEMORY_POISON(space_.host(base_[p], capacity_[p]), capacity_[p]);
    }
  }
}

// Unpoisons every partition so the shared address space can be used again without false reports
// once this model is gone.
Memory::~Memory() {
  for (std::size_t p = 0; p < kPartitionsKnown; ++p) {
    if (capacity_[p] > 0) {
      MEMORY_UNPOISON(space_.host(base_[p], capacity_[p]), capacity_[p]);
    }
  }
}

uint32_t Memory::place_block(std::size_t partition, int32_t type, uint32_t taken, uint32_t place) const {
  const uint64_t base = base_[partition];
  const uint64_t top = base + capacity_[partition];
  const auto& placed = placed_[partition];
  // An exact address succeeds only if it is aligned to the granularity, lies inside the partition
  // and overlaps no placed block.
  if (type == kAtAddress) {
    const uint64_t at = place & console_map::kPhysicalMask;
    if (at % kGranularityBytes != 0 || at < base || at + taken > top) return 0;
    // Free when the block below ends by it and the block above starts past it.
    auto above = placed.lower_bound(static_cast<uint32_t>(at));
    // lower_bound gives the first block starting at or above at; it must start no lower than at +
    // taken.
    if (above != placed.end() && above->first < at + taken) return 0;
    if (above != placed.begin()) {
      const auto below = std::prev(above);
      // The block below must end at or before at. Example: below starts at base + 0x200 and takes
      // 0x100, so it ends at base + 0x300, and at = base + 0x300 is free.
      if (uint64_t{below->first} + below->second.second > at) return 0;
    }
    return static_cast<uint32_t>(at);
  }
  const bool aligned = type == kLowestAligned || type == kHighestAligned;
  // Every block starts on a 256-byte boundary anyway, so an alignment of 256 or less changes
  // nothing. allocate has already checked that place is a power of two.
  const uint64_t alignment = aligned && place > kGranularityBytes ? place : kGranularityBytes;
  // The free pieces, bottom to top.
  std::vector<std::pair<uint64_t, uint64_t>> free;
  uint64_t cursor = base;
  // placed is sorted by address, so each gap between one block's end and the next block's start is
  // a free piece.
  for (const auto& [at, block] : placed) {
    if (at > cursor) free.emplace_back(cursor, at);
    cursor = uint64_t{at} + block.second;
  }
  if (top > cursor) free.emplace_back(cursor, top);
  if (type == kLowest || type == kLowestAligned) {
    for (const auto& [start, end] : free) {
      // Rounds the piece's start up. Example: a start of 0x100 with alignment 0x1000 gives 0x1000,
      // which fits if 0x1000 + taken <= end.
      const uint64_t at = (start + alignment - 1) / alignment * alignment;
      if (at + taken <= end) return static_cast<uint32_t>(at);
    }
  } else {
    for (auto it = free.rbegin(); it != free.rend(); ++it) {
      if (it->second - it->first < taken) continue;
      // Rounds end - taken down, so the block ends inside the piece. Example: for the piece
      // [0x800, 0x3000) with taken 0x900 and alignment 0x1000, 0x2700 rounds down to 0x2000, which
      // is at least 0x800, so 0x2000 is returned.
      const uint64_t at = (it->second - taken) / alignment * alignment;
      if (at >= it->first) return static_cast<uint32_t>(at);
    }
  }
  // 0 means no free piece holds the block; allocate turns it into kMemblockAllocFailed.
  return 0;
}

// Returns the new block's id, or a negative console error code.
int32_t Memory::allocate(int32_t partition, const char* name, int32_t type, uint32_t size_bytes,
                         uint32_t place) {
  // The console's checks, in its order (recorded); partitions 3, 4 and 6
  // exist but are not modelled.
  if (partition <= 0 || partition >= kPartitionsKnown) {
    return psp_error::kIllegalArgument;
  }
  if (type < kLowest || type > kHighestAligned) {
    return psp_error::kIllegalMemblockType;
  }
  // Partitions 3, 4 and 6 pass the range check above and are rejected only here.
  if (!modelled(partition)) {
    return psp_error::kIllegalPartition;
  }
  if (name == nullptr) {
    return psp_error::kError;
  }
  const bool aligned = type == kLowestAligned || type == kHighestAligned;
  // A power of two has one bit set, so place & (place - 1) is zero only for powers of two.
  // Example: 0x300 & 0x2FF = 0x200, so 0x300 is rejected.
  if (aligned && (place == 0 || (place & (place - 1)) != 0)) {
    return psp_error::kIllegalAlignmentSize;
  }
  // Rounded in 64 bits: a request near 4 GiB must fail, not wrap to a small
  // block. Past the check the rounded size fits the partition's 32 bits.
  const uint64_t rounded =
      (uint64_t{size_bytes} + kGranularityBytes - 1) / kGranularityBytes * kGranularityBytes;
  const auto p = static_cast<std::size_t>(partition);
  // Zero bytes always fail. Size 1 rounds to 256. This checks only the partition's total free
  // bytes; place_block still has to find a single gap large enough.
  if (size_bytes == 0 || rounded > capacity_[p] - used_[p]) {
    return psp_error::kMemblockAllocFailed;
  }
  const auto taken = static_cast<uint32_t>(rounded);
  const uint32_t physical = place_block(p, type, taken, place);
  if (physical == 0) {
    return psp_error::kMemblockAllocFailed;
  }
  uint8_t* address = space_.host(physical, taken);
  MEMORY_UNPOISON(address, taken);
  if (fill_.has_value()) {
    std::memset(address, *fill_, taken);
  } else {
    // taken is a multiple of the granularity, so whole words fill it.
    for (uint32_t at = 0; at < taken; at += sizeof(uint64_t)) {
      // Each word advances garbage_, so the bytes depend on the seed and on every earlier
      // allocation filled this way.
      const uint64_t word = garbage_();
      std::memcpy(address + at, &word, sizeof word);
    }
  }
  MemoryBlock block;
  block.id = uids_.take();
  block.partition = partition;
  block.name = name;
  block.size_bytes = size_bytes;
  block.taken_bytes = taken;
  // The console address comes from the host pointer; free later masks it back to the physical key
  // used in placed_.
  block.console_address = space_.console_address(address);
  block.address = address;
  used_[p] += block.taken_bytes;
  placed_[p].emplace(physical, std::make_pair(block.id, taken));
  const int32_t id = block.id;
  blocks_.emplace(id, std::move(block));
  return id;
}

void* Memory::head_address(int32_t id) const {
  auto it = blocks_.find(id);
  return it != blocks_.end() ? it->second.address : nullptr;
}

// Returns 0, or kUnknownUid for an id that is not live, including one that was already freed.
int32_t Memory::free(int32_t id) {
  auto it = blocks_.find(id);
  if (it == blocks_.end()) {
    return psp_error::kUnknownUid;
  }
  const auto p = static_cast<std::size_t>(it->second.partition);
  used_[p] -= it->second.taken_bytes;
  placed_[p].erase(it->second.console_address & console_map::kPhysicalMask);
  // The memory is poisoned again, so a read or write through a pointer kept after free is reported
  // under the sanitizer.
  MEMORY_POISON(it->second.address, it->second.taken_bytes);
  blocks_.erase(it);
  return 0;
}

uint32_t Memory::capacity_bytes(int32_t partition) const {
  // modelled also keeps the array index inside the three recorded partitions, so a negative or
  // unknown number returns 0.
  return modelled(partition) ? capacity_[partition] : 0;
}

uint32_t Memory::used_bytes(int32_t partition) const {
  return modelled(partition) ? used_[partition] : 0;
}

// Returns copies in ascending id order, because blocks_ is a map.
std::vector<MemoryBlock> Memory::blocks() const {
  std::vector<MemoryBlock> all;
  for (const auto& [id, block] : blocks_) {
    all.push_back(block);
  }
  return all;
}

}  // namespace sim
