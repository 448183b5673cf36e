#include "sim/model/kernel/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "sim/model/kernel/fatal.h"

namespace sim {

Memory::Memory(Uids& uids, uint32_t kernel_partition_bytes, uint32_t user_partition_bytes,
               std::optional<uint8_t> fill, uint64_t seed)
    : uids_(uids), fill_(fill), garbage_(seed) {
  capacity_[1] = kernel_partition_bytes;
  capacity_[2] = user_partition_bytes;
}

Memory::~Memory() {
  for (auto& [id, block] : blocks_) {
    std::free(block.address);
  }
}

int32_t Memory::allocate(int32_t partition, const char* name, int32_t type, uint32_t size_bytes,
                         uint32_t place) {
  // The console's checks, in its order (recorded); partitions 3 to 6 exist
  // but are not modelled.
  if (partition <= 0 || partition >= kPartitionsKnown) {
    return psp_error::kIllegalArgument;
  }
  if (type < kLowest || type > kHighestAligned) {
    return psp_error::kIllegalMemblockType;
  }
  if (partition != 1 && partition != 2) {
    return psp_error::kIllegalPartition;
  }
  if (name == nullptr) {
    return psp_error::kError;
  }
  const bool aligned = type == kLowestAligned || type == kHighestAligned;
  if (aligned && (place == 0 || (place & (place - 1)) != 0)) {
    return psp_error::kIllegalAlignmentSize;
  }
  // Placement is not modelled: a block at a given address cannot be had.
  if (type == kAtAddress) {
    return psp_error::kMemblockAllocFailed;
  }
  // Rounded in 64 bits: a request near 4 GiB must fail, not wrap to a small
  // block. Past the check the rounded size fits the partition's 32 bits.
  const uint64_t rounded =
      (uint64_t{size_bytes} + kGranularityBytes - 1) / kGranularityBytes * kGranularityBytes;
  const auto p = static_cast<std::size_t>(partition);
  if (size_bytes == 0 || rounded > capacity_[p] - used_[p]) {
    return psp_error::kMemblockAllocFailed;
  }
  const auto taken = static_cast<uint32_t>(rounded);
  void* address = std::aligned_alloc(kGranularityBytes, taken);
  if (address == nullptr) {
    fatal("the host has no %lu bytes for a memory block", static_cast<unsigned long>(taken));
  }
  if (fill_.has_value()) {
    std::memset(address, *fill_, taken);
  } else {
    // taken is a multiple of the granularity, so whole words fill it.
    auto* bytes = static_cast<unsigned char*>(address);
    for (uint32_t at = 0; at < taken; at += sizeof(uint64_t)) {
      const uint64_t word = garbage_();
      std::memcpy(bytes + at, &word, sizeof word);
    }
  }
  MemoryBlock block;
  block.id = uids_.take();
  block.partition = partition;
  block.name = name;
  block.size_bytes = size_bytes;
  block.taken_bytes = taken;
  block.address = address;
  used_[p] += block.taken_bytes;
  const int32_t id = block.id;
  blocks_.emplace(id, std::move(block));
  return id;
}

void* Memory::head_address(int32_t id) const {
  auto it = blocks_.find(id);
  return it != blocks_.end() ? it->second.address : nullptr;
}

int32_t Memory::free(int32_t id) {
  auto it = blocks_.find(id);
  if (it == blocks_.end()) {
    return psp_error::kUnknownUid;
  }
  used_[static_cast<std::size_t>(it->second.partition)] -= it->second.taken_bytes;
  std::free(it->second.address);
  blocks_.erase(it);
  return 0;
}

uint32_t Memory::capacity_bytes(int32_t partition) const {
  return partition == 1 || partition == 2 ? capacity_[partition] : 0;
}

uint32_t Memory::used_bytes(int32_t partition) const {
  return partition == 1 || partition == 2 ? used_[partition] : 0;
}

std::vector<MemoryBlock> Memory::blocks() const {
  std::vector<MemoryBlock> all;
  for (const auto& [id, block] : blocks_) {
    all.push_back(block);
  }
  return all;
}

}  // namespace sim
