/*
 * Backs the console's three physical regions with one anonymous host mapping laid end to end, and
 * translates between console addresses in any of the four views and host pointers into that
 * mapping. The constructor fixes each region's host pointer, and host() and console_address() only
 * read that table.
 */
#include "sim/model/kernel/address_space.h"

#include <sys/mman.h>

#include "sim/model/kernel/fatal.h"

namespace sim {

using namespace console_map;

AddressSpace::AddressSpace() {
  const uint32_t sizes[kRegions] = {kScratchpadBytes, kVramBytes, kRamBytes};
  const uint32_t starts[kRegions] = {kScratchpad, kVram, kRam};
  // The total is 16 KiB + 2 MiB + 32 MiB; the regions follow in this order inside the mapping,
  // scratchpad first.
  for (uint32_t size : sizes) mapping_bytes_ += size;
  // Pages the console never touches stay unbacked on the host.
  void* mapped = mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
  if (mapped == MAP_FAILED) {
    fatal("the host has no %zu bytes for the console's memory", mapping_bytes_);
  }
  mapping_ = static_cast<uint8_t*>(mapped);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < kRegions; ++i) {
    regions_[i] = {starts[i], sizes[i], mapping_ + offset};
    offset += sizes[i];
  }
}

AddressSpace::~AddressSpace() {
  munmap(mapping_, mapping_bytes_);
}

uint8_t* AddressSpace::host(uint32_t address, uint32_t bytes) const {
  // The four views: user cached and uncached, kernel cached and uncached.
  const uint32_t view = address & ~kPhysicalMask;
  // The top three bits must name one of the four views exactly; for example, 0x48001000 gives view
  // 0x40000000 and physical 0x08001000.
  if (view != 0 && view != kUncachedView && view != kKernelView && view != kKernelUncachedView) {
    return nullptr;
  }
  const uint32_t physical = address & kPhysicalMask;
  for (const Region& region : regions_) {
    // The bounds are checked by subtraction so that start plus size never overflows 32 bits; for
    // example, 0x08000000 with 4 bytes has offset 0, and 4 fits within RAM's 32 MiB.
    if (physical >= region.physical && physical - region.physical <= region.bytes &&
        bytes <= region.bytes - (physical - region.physical)) {
      return region.host + (physical - region.physical);
    }
  }
  return nullptr;
}

uint32_t AddressSpace::console_address(const void* host) const {
  const auto* byte = static_cast<const uint8_t*>(host);
  for (const Region& region : regions_) {
    if (byte >= region.host && byte < region.host + region.bytes) {
      const uint32_t physical = region.physical + static_cast<uint32_t>(byte - region.host);
      // Addresses from the kernel partition start to the end of the gates (0x08000000 up to
      // 0x08400000) come back in the kernel cached view, so 0x08300000 becomes 0x88300000;
      // volatile and user RAM, VRAM and scratchpad come back in view 0.
      const bool kernel = physical >= kKernelPartition && physical < kKernelGates + kKernelGatesBytes;
      return kernel ? physical | kKernelView : physical;
    }
  }
  // No region starts at 0 (the lowest is 0x00010000), so 0 can mean "outside every region", which
  // contains relies on.
  return 0;
}

}  // namespace sim
