// The console's memory as its processor addresses it, in one place: the
// physical regions (scratchpad, VRAM, RAM), where the kernel and the user
// partitions lie in RAM, and the views every region is seen through.
//
// A console address names physical memory in its low 29 bits; the top three
// bits choose the view: 0x0 cached and 0x4 uncached for user code, 0x8
// cached and 0xA uncached for the kernel. Every view reaches the same bytes,
// so an uncached mirror is the same memory at a second address.
//
// Each region is host memory (zero at the start; the kernel's memory blocks
// fill what they hand out), so host code (the model, a plugin built for the
// host) and emulated console code see the same bytes: a host pointer into a
// region and a console address convert both ways. Nothing outside the
// regions is memory; an address there translates to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

namespace console_map {

inline constexpr uint32_t kScratchpad = 0x00010000;
inline constexpr uint32_t kScratchpadBytes = 16u << 10;
inline constexpr uint32_t kVram = 0x04000000;
inline constexpr uint32_t kVramBytes = 2u << 20;
inline constexpr uint32_t kRam = 0x08000000;
inline constexpr uint32_t kRamBytes = 32u << 20;

// Partition 1: the kernel's, where kernel modules load and kernel threads'
// stacks lie.
inline constexpr uint32_t kKernelPartition = 0x08000000;
inline constexpr uint32_t kKernelPartitionBytes = 3u << 20;
// The kernel's own objects (the records of loaded modules), past partition 1,
// and the code of the calls the kernel serves to emulated modules (one gate
// per call, sim/model/cpu/module_image.h).
inline constexpr uint32_t kKernelObjects = 0x08300000;
inline constexpr uint32_t kKernelObjectsBytes = 0xF0000;
inline constexpr uint32_t kKernelGates = 0x083F0000;
inline constexpr uint32_t kKernelGatesBytes = 0x10000;
// Partition 5: volatile memory, which user code may take too.
inline constexpr uint32_t kVolatilePartition = 0x08400000;
inline constexpr uint32_t kVolatilePartitionBytes = 4u << 20;
// Partition 2: user memory.
inline constexpr uint32_t kUserPartition = 0x08800000;
inline constexpr uint32_t kUserPartitionBytes = 24u << 20;

inline constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
inline constexpr uint32_t kUncachedView = 0x40000000;
inline constexpr uint32_t kKernelView = 0x80000000;
inline constexpr uint32_t kKernelUncachedView = 0xA0000000;

}  // namespace console_map

class AddressSpace {
 public:
  // A region: its physical start and size, and its host memory.
  struct Region {
    uint32_t physical;
    uint32_t bytes;
    uint8_t* host;
  };
  static constexpr std::size_t kRegions = 3;

  AddressSpace();
  ~AddressSpace();
  AddressSpace(const AddressSpace&) = delete;
  AddressSpace& operator=(const AddressSpace&) = delete;

  // The host bytes at a console address, in any view, when all bytes lie in
  // one region; null otherwise.
  uint8_t* host(uint32_t address, uint32_t bytes = 1) const;
  // The console address of host bytes inside a region, in the view the
  // console hands out for that memory: the kernel's cached view for kernel
  // RAM (partition 1 and the kernel's objects), the user's cached view for
  // the rest. 0 for host memory outside every region.
  uint32_t console_address(const void* host) const;
  bool contains(const void* host) const { return console_address(host) != 0; }

  const Region* regions() const { return regions_; }

 private:
  uint8_t* mapping_ = nullptr;
  std::size_t mapping_bytes_ = 0;
  Region regions_[kRegions];
};

}  // namespace sim
