// The console's memory recordings (M1, M3): the arguments of an allocation,
// and the volatile partition, each procedure done again on the simulated
// console.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sysmem.h"
#include "platform/threadman.h"
#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/memory.h"
#include "tests/conformance/program.h"
#include "tests/conformance/recording.h"

namespace conformance {
namespace {

// The expected M1 output, written by Room::outcome and the prints below. It is matched against the
// run's lines apart from the differences listed at the end of the test.
constexpr const char* kM1Recorded = R"(
Normal: OK (low)

Names:
  NULL name: Failed (80020001)
  Blank name: OK (low)
  Long name: OK (low)

Partitions:
  Partition -5: Failed (800200D2)
  Partition -1: Failed (800200D2)
  Partition 0: Failed (800200D2)
  Partition 1: Failed (800200D6)
  Partition 2: OK (low)
  Partition 3: Failed (800200D6)
  Partition 4: Failed (800200D6)
  Partition 5: OK (low)
  Partition 6: OK (low)
  Partition 7: Failed (800200D2)
  Partition 8: Failed (800200D2)
  Partition 9: Failed (800200D2)
  Partition 10: Failed (800200D2)

Types:
  Type -5: Failed (800200D8)
  Type -1: Failed (800200D8)
  Type 0: OK (low)
  Type 1: OK (middle)
  Type 2: Failed (800200D9)
  Type 3: Failed (800200E4)
  Type 4: Failed (800200E4)
  Type 5: Failed (800200D8)
  Type 6: Failed (800200D8)
  Type 7: Failed (800200D8)
  Type 8: Failed (800200D8)
  Type 9: Failed (800200D8)
  Type 10: Failed (800200D8)

Sizes:
  Size 0xFFFFFFFF: Failed (800200D9)
  Size 0x00000000: Failed (800200D9)
  Size 0x00000001: OK (low)
  Size 0x00000010: OK (low)
  Size 0x00000020: OK (low)
  Size 0x0000002F: OK (low)
  Size 0x00000030: OK (low)
  Size 0x00000031: OK (low)
  Size 0x00000032: OK (low)
  Size 0x00000036: OK (low)
  Size 0x00000038: OK (low)
  Size 0x00000039: OK (low)
  Size 0x0000003A: OK (low)
  Size 0x00000131: OK (low)
  Size 0x00000136: OK (low)
  Size 0x00000139: OK (low)
  Size 0x00001000: OK (low)
  Size 0x00010000: OK (low)
  Size 0x00100000: OK (low)
  Size 0x01000000: Failed (800200D9)
  Size 0x10000000: Failed (800200D9)
  Size 0x01800000: Failed (800200D9)
  Size 0x20000000: Failed (800200D9)
  Size 0x40000000: Failed (800200D9)

Positions:
  Wrong type: OK (low)
  Below low: Failed (800200D9)
  At low: OK (low)
  Above low: OK (middle)
  Near high: Failed (800200D9)
  At high: Failed (800200D9)
  Above high: Failed (800200D9)
  Second at low: Failed (800200D9)
  Second type low: OK (middle)
    Difference: 1000

Alignment:
  Align 0xFFFFFFFB low: Failed (800200E4)
  Align 0xFFFFFFFB high: Failed (800200E4)
  Align 0xFFFFFFFF low: Failed (800200E4)
  Align 0xFFFFFFFF high: Failed (800200E4)
  Align 0x00000000 low: Failed (800200E4)
  Align 0x00000000 high: Failed (800200E4)
  Align 0x00000001 low: OK (middle)
  Align 0x00000001 high: OK (middle)
  Align 0x00000002 low: OK (middle)
  Align 0x00000002 high: OK (middle)
  Align 0x00000003 low: Failed (800200E4)
  Align 0x00000003 high: Failed (800200E4)
  Align 0x00000004 low: OK (middle)
  Align 0x00000004 high: OK (middle)
  Align 0x00000007 low: Failed (800200E4)
  Align 0x00000007 high: Failed (800200E4)
  Align 0x00000008 low: OK (middle)
  Align 0x00000008 high: OK (middle)
  Align 0x00000010 low: OK (middle)
  Align 0x00000010 high: OK (middle)
  Align 0x00000011 low: Failed (800200E4)
  Align 0x00000011 high: Failed (800200E4)
  Align 0x00000020 low: OK (middle)
  Align 0x00000020 high: OK (middle)
  Align 0x0000002F low: Failed (800200E4)
  Align 0x0000002F high: Failed (800200E4)
  Align 0x00000040 low: OK (middle)
  Align 0x00000040 high: OK (middle)
  Align 0x00000060 low: Failed (800200E4)
  Align 0x00000060 high: Failed (800200E4)
  Align 0x00000080 low: OK (middle)
  Align 0x00000080 high: OK (middle)
  Align 0x00000100 low: OK (middle)
  Align 0x00000100 high: OK (middle)
  Align 0x00001000 low: OK (middle)
  Align 0x00001000 high: OK (middle)
  Align 0x00002000 low: OK (middle)
  Align 0x00002000 high: OK (middle)
  Align 0x00004000 low: OK (middle)
  Align 0x00004000 high: OK (middle)
  Align 0x01000000 low: Failed (800200D9)
  Align 0x01000000 high: Failed (800200D9)
  Align 0x04000000 low: Failed (800200D9)
  Align 0x04000000 high: Failed (800200D9)
  Align 0x40000000 low: Failed (800200D9)
  Align 0x40000000 high: Failed (800200D9)
  Align 0x80000000 low: Failed (800200D9)
  Align 0x80000000 high: Failed (800200D9)

Two with same name: OK
Minimum difference: 100
Offset difference: 200
Reschedule: no
Create 1024: OK
Get deleted: 00000000
Get NULL: 00000000
Get invalid: 00000000
Free deleted: 800200CB
Free NULL: 800200CB
Free invalid: 800200CB
)";

// Turns a 32-bit address or alignment into the pointer-typed last argument of the allocation call.
// Going through uintptr_t widens it without sign extension.
void* as_argument(uint32_t value) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

// A block's head as the console addresses it; 0 for an unknown id.
uint32_t head_of(int32_t id) {
  // sceKernelGetBlockHeadAddr's result is translated by the address space into the address the
  // console would report.
  return program().console().address_space().console_address(sceKernelGetBlockHeadAddr(id));
}

// Where a block lies against the free room the recording program found: at
// its low end, its high end, or between.
struct Room {
  // Head of a type-0 block probed at the start, which marks the bottom of the room.
  uint32_t low;
  // One past the end of a type-1 probe block, which marks the top of the room.
  uint32_t high;

  std::string where(uint32_t address, uint32_t size_bytes) const {
    // For example, with low 0x1000, high 0x9000 and a size of 0x1000, address 0x8000 is "high" (it
    // is at or above 0x9000 - 0x1000), 0x1000 is "low" and 0x3000 is "middle".
    if (address <= low) return "low";
    if (address >= high - size_bytes) return "high";
    return "middle";
  }
  // "OK (<where>)" for a block, which is freed, or "Failed (<code>)".
  std::string outcome(int32_t id, uint32_t size_bytes) const {
    // Ids of zero or below are error codes, printed in uppercase as their unsigned bit pattern.
    if (id <= 0) {
      return strf("Failed (%08X)", static_cast<unsigned>(id));
    }
    const uint32_t address = head_of(id);
    // The head is read before the free, since head_of gives 0 for an id that no longer exists.
    // Freeing at once returns the room to the same state for the next probe.
    sceKernelFreePartitionMemory(id);
    return "OK (" + where(address, size_bytes) + ")";
  }
};

TEST(Memory, M1_AllocationArguments) {
  Program p;
  const auto lines = p.run([&] {
    // The recording program's own image and C library heap took 21 MiB of
    // user memory from its bottom; the rest was its room.
    sceKernelAllocPartitionMemory(kPartitionUser, "program", 0, 21u << 20, nullptr);
    const int32_t low_id = sceKernelAllocPartitionMemory(kPartitionUser, "low", 0, 0x10, nullptr);
    const int32_t high_id = sceKernelAllocPartitionMemory(kPartitionUser, "high", 1, 0x10, nullptr);
    // Adding 0x10 to the type-1 block's head turns it into the room's exclusive top.
    const Room room{head_of(low_id), head_of(high_id) + 0x10};
    sceKernelFreePartitionMemory(low_id);
    sceKernelFreePartitionMemory(high_id);
    auto line = [&](const std::string& title, int32_t id, uint32_t size_bytes) {
      p.print(title + ": " + room.outcome(id, size_bytes) + "\n");
    };
    auto alloc = [](int32_t partition, const char* name, int32_t type, uint32_t size_bytes, uint32_t place) {
      return sceKernelAllocPartitionMemory(partition, name, type, size_bytes, as_argument(place));
    };

    // Partition 2 is passed as a literal in every probe from here on.
    line("Normal", alloc(2, "test", 0, 0x10, 0), 0x10);

    p.print("\nNames:\n");
    line("  NULL name", alloc(2, nullptr, 0, 0x1000, 0), 0x1000);
    line("  Blank name", alloc(2, "", 0, 0x1000, 0), 0x1000);
    // A 64-character name; the recording accepts it, just as it accepts an empty one.
    line("  Long name", alloc(2, std::string(64, 'x').c_str(), 0, 0x1000, 0), 0x1000);

    p.print("\nPartitions:\n");
    for (int32_t partition : {-5, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
      line(strf("  Partition %d", partition), alloc(partition, "part", 0, 0x1000, 0), 0x1000);
    }

    p.print("\nTypes:\n");
    for (int32_t type : {-5, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
      line(strf("  Type %d", type), alloc(2, "type", type, 0x1000, 0), 0x1000);
    }

    p.print("\nSizes:\n");
    for (uint32_t size : {0xFFFFFFFFu, 0u, 1u, 0x10u, 0x20u, 0x2Fu, 0x30u, 0x31u, 0x32u, 0x36u, 0x38u, 0x39u,
                          0x3Au, 0x131u, 0x136u, 0x139u, 0x1000u, 0x10000u, 0x100000u, 0x1000000u, 0x10000000u,
                          0x1800000u, 0x20000000u, 0x40000000u}) {
      line(strf("  Size 0x%08X", size), alloc(2, "size", 0, size, 0), size);
    }

    p.print("\nPositions:\n");
    // Type 0 ignores the address given and still lands at low.
    line("  Wrong type", alloc(2, "pos", 0, 0x1000, room.high - 0x1000), 0x1000);
    // Type 2 takes the address it is given. The recording accepts it only at low and at low +
    // 0x1000; every other address in this group fails with 800200D9.
    line("  Below low", alloc(2, "pos", 2, 0x1000, room.low - 0x1000), 0x1000);
    line("  At low", alloc(2, "pos", 2, 0x1000, room.low), 0x1000);
    line("  Above low", alloc(2, "pos", 2, 0x1000, room.low + 0x1000), 0x1000);
    line("  Near high", alloc(2, "pos", 2, 0x1000, room.high - 0x1000), 0x1000);
    line("  At high", alloc(2, "pos", 2, 0x1000, room.high), 0x1000);
    line("  Above high", alloc(2, "pos", 2, 0x1000, room.high + 0x1000), 0x1000);
    // part1 is kept at low, so the type-2 request for the same address fails, while the type-0
    // request at 651 lands after part1; the recording gives a difference of 0x1000.
    const int32_t part1 = alloc(2, "part1", 2, 0x1000, room.low);
    line("  Second at low", alloc(2, "part2", 2, 0x1000, room.low), 0x1000);
    const int32_t second = alloc(2, "part2", 0, 0x1000, room.low);
    const uint32_t difference = head_of(second) - head_of(part1);
    line("  Second type low", second, 0x1000);
    p.print(strf("    Difference: %X\n", difference));
    // second was already freed inside line(); part1 is freed only now.
    sceKernelFreePartitionMemory(part1);

    p.print("\nAlignment:\n");
    // Fill each end up to an address ending in 0xF000, and keep an aligned
    // block at each.
    std::vector<int32_t> kept;
    for (int32_t type : {0, 1}) {
      // Up to 4096 one-byte blocks per end, stopping at the first block whose head ends in 0xF000.
      // Type 0 fills from the bottom and type 1 from the top.
      for (int n = 0; n < 4096; ++n) {
        kept.push_back(alloc(2, "fill", type, 1, 0));
        if ((head_of(kept.back()) & 0xFFFF) == 0xF000) break;
      }
    }
    // Types 3 and 4 take an alignment instead of an address; here it is 0x1000 for each end's kept
    // block.
    kept.push_back(alloc(2, "keep", 3, 0x1000, 0x1000));
    kept.push_back(alloc(2, "keep", 4, 0x1000, 0x1000));
    for (uint32_t alignment : {0xFFFFFFFBu, 0xFFFFFFFFu, 0u, 1u, 2u, 3u, 4u, 7u, 8u, 0x10u, 0x11u, 0x20u, 0x2Fu,
                               0x40u, 0x60u, 0x80u, 0x100u, 0x1000u, 0x2000u, 0x4000u, 0x1000000u, 0x4000000u,
                               0x40000000u, 0x80000000u}) {
      // Each alignment is tried from both ends. The recording rejects 0, values that are not
      // powers of two, and 0xFFFFFFFB and 0xFFFFFFFF with 800200E4, and alignments of 0x1000000
      // and above with 800200D9.
      line(strf("  Align 0x%08X low", alignment), alloc(2, "align", 3, 0x1000, alignment), 0x1000);
      line(strf("  Align 0x%08X high", alignment), alloc(2, "align", 4, 0x1000, alignment), 0x1000);
    }
    // This frees the fill blocks and both kept blocks, which returns the room to its earlier
    // state.
    for (int32_t id : kept) {
      sceKernelFreePartitionMemory(id);
    }

    const int32_t first = alloc(2, "part1", 0, 1, 0);
    const int32_t next = alloc(2, "part2", 0, 1, 0);
    p.print(strf("\nTwo with same name: %s\n", first > 0 && next > 0 ? "OK" : "Failed"));
    // The recording's 0x100 means two one-byte blocks lie 0x100 apart.
    p.print(strf("Minimum difference: %X\n", head_of(next) - head_of(first)));
    sceKernelFreePartitionMemory(first);
    sceKernelFreePartitionMemory(next);
    const int32_t odd1 = alloc(2, "part1", 3, 0x101, 1);
    const int32_t odd2 = alloc(2, "part2", 3, 0x101, 1);
    // Two 0x101-byte blocks aligned to 1 lie 0x200 apart in the recording, so a size just over
    // 0x100 takes the next 0x100 multiple.
    p.print(strf("Offset difference: %X\n", head_of(odd2) - head_of(odd1)));
    sceKernelFreePartitionMemory(odd1);
    sceKernelFreePartitionMemory(odd2);

    bool ran = false;
    // other has main's priority, so it can run only if the allocation or the free below gives up
    // the processor; the recording says neither does.
    const int32_t other = p.create_thread("other", Program::kMainPriority, 0x1000, 0, [&ran](uint32_t, void*) {
      ran = true;
      return 0;
    });
    sceKernelStartThread(other, 0, nullptr);
    // freed keeps its id after being freed, and the probes at 716 and 719 reuse that stale id.
    const int32_t freed = alloc(2, "reschedule", 0, 0x1000, 0);
    head_of(freed);
    sceKernelFreePartitionMemory(freed);
    sceKernelTerminateDeleteThread(other);
    p.print(strf("Reschedule: %s\n", ran ? "yes" : "no"));

    std::vector<int32_t> many;
    int32_t failure = 0;
    // The loop stops at the first error code, and the printed count tells how many allocations
    // succeeded before it.
    while (many.size() < 1024 && failure == 0) {
      const int32_t id = alloc(2, "many", 0, 0x100, 0);
      if (id > 0) many.push_back(id); else failure = id;
    }
    p.print(failure == 0 ? std::string("Create 1024: OK\n")
                         : strf("Create 1024: Failed at %zu (%08X)\n", many.size(), static_cast<unsigned>(failure)));
    for (int32_t id : many) {
      sceKernelFreePartitionMemory(id);
    }

    // An id that names no block.
    const int32_t bad = static_cast<int32_t>(0xDEADBEEF);
    p.print(strf("Get deleted: %08X\n", head_of(freed)));
    p.print(strf("Get NULL: %08X\n", head_of(0)));
    p.print(strf("Get invalid: %08X\n", head_of(bad)));
    p.print(strf("Free deleted: %08X\n", static_cast<unsigned>(sceKernelFreePartitionMemory(freed))));
    p.print(strf("Free NULL: %08X\n", static_cast<unsigned>(sceKernelFreePartitionMemory(0))));
    p.print(strf("Free invalid: %08X\n", static_cast<unsigned>(sceKernelFreePartitionMemory(bad))));
  });
  // Three recorded lines differ on the model: partition 1 succeeds, partition 6 fails, and type 1
  // lands at the top of the room.
  expect_recording(lines, kM1Recorded,
                   {{"  Partition 1: Failed (800200D6)", {"  Partition 1: OK (high)"},
                     "Partition 1 stays open: the plugin, a kernel module, is loaded into it; the recording is of user "
                     "code. Its blocks lie in kernel memory, above the room."},
                    {"  Partition 6: OK (low)", {"  Partition 6: Failed (800200D6)"},
                     "Partition 6 is not modelled: nothing records where it lies, and the plugin never uses it."},
                    {"  Type 1: OK (middle)", {"  Type 1: OK (high)"},
                     "Top-of-memory placement is the unit's: on this run something held the top of the room apart "
                     "(the earlier recording has high). The model's room is one free piece."}});
}

// A block from the volatile partition: "OK: <head>" (freed) or "Failed (<code>)".
std::string volatile_outcome(int32_t id) {
  if (id <= 0) {
    // Lowercase hex, unlike Room::outcome, matching this recording's format.
    return strf("Failed (%08x)", static_cast<unsigned>(id));
  }
  const uint32_t head = head_of(id);
  sceKernelFreePartitionMemory(id);
  return strf("OK: %08x", head);
}

TEST(Memory, M3_TheVolatilePartition) {
  Program p;
  const auto lines = p.run([&] {
    auto alloc = [](const char* name, int32_t type, uint32_t size_bytes, uint32_t place) {
      return sceKernelAllocPartitionMemory(sim::kPartitionVolatile, name, type, size_bytes, as_argument(place));
    };
    p.section("Names:");
    p.checkpoint("  NULL: " + volatile_outcome(alloc(nullptr, 1, 0x100, 0)));
    p.checkpoint("  Blank: " + volatile_outcome(alloc("", 1, 0x100, 0)));
    p.checkpoint("  Long: " + volatile_outcome(alloc(std::string(60, 'x').c_str(), 1, 0x100, 0)));

    p.section("Types:");
    // Each 32-bit pattern is cast to int32_t. Only types 0 and 1 succeed without a place, and
    // types 2 to 4 fail because the place given is 0.
    for (uint32_t type : {0xFFFFFFFFu, 0u, 1u, 2u, 3u, 4u, 5u, 0x11u, 0x30u, 0x101u, 0x1001u, 0x10001u, 0x100001u,
                          0x1000001u, 0x10000001u}) {
      p.checkpoint(strf("  Type %x: ", type) + volatile_outcome(alloc("test", static_cast<int32_t>(type), 0x100, 0)));
    }
    // In the recording, type 0 gives 08400000 and a 0x100-byte type-1 block gives 087fff00, so the
    // partition spans 0x08400000 to 0x08800000. 0x08500000 lies inside it and 0x08900000 does not.
    p.checkpoint("  Type 2 in range: " + volatile_outcome(alloc("test", 2, 0x100, 0x08500000)));
    p.checkpoint("  Type 2 outside: " + volatile_outcome(alloc("test", 2, 0x100, 0x08900000)));
    p.checkpoint("  Type 3 align value: " + volatile_outcome(alloc("test", 3, 0x100, 128)));
    // This request has a null name, an invalid type and a size of zero; the recording reports the
    // type's code, 800200d8.
    p.checkpoint("  Multi-error: " + volatile_outcome(alloc(nullptr, 0x30, 0, 0x08500000)));

    p.section("Alignments:");
    // Type 4 places a block at the top, rounded down to the alignment. For example, 0x08800000 -
    // 0x100 rounded down to 0x200 gives 087ffe00.
    for (uint32_t alignment : {0xFFFFFFFFu, 1u, 2u, 3u, 4u, 6u, 8u, 16u, 512u, 1024u, 2048u}) {
      p.checkpoint(strf("  Type 4 align 0x%x: ", alignment) + volatile_outcome(alloc("test", 4, 0x100, alignment)));
    }

    p.section("Sizes:");
    for (uint32_t size : {0xFFFFFFFFu, 0u, 1u, 2u, 3u, 4u, 5u, 0x11u, 0x101u, 0x1001u, 0x10001u, 0x3FFF00u,
                          0x400000u}) {
      // first takes the top 0x100 bytes at 087fff00, so second lies directly below it and delta is
      // second's rounded size. For example, 0x101 gives 0x200 and 0x1001 gives 0x1100.
      const int32_t first = alloc("test", 1, 0x100, 0);
      // 0x3FFF00 exactly fills what first leaves and lands at 08400000; 0x400000 no longer fits
      // and fails.
      const int32_t second = alloc("test", 1, size, 0);
      if (second > 0) {
        p.checkpoint(strf("  Size %x: OK, delta=%x, addr=%08x", size, head_of(first) - head_of(second),
                          head_of(second)));
        sceKernelFreePartitionMemory(second);
      } else {
        p.checkpoint(strf("  Size %x: Failed (%08x)", size, static_cast<unsigned>(second)));
      }
      // first is freed on each round, so every size starts from an empty partition.
      sceKernelFreePartitionMemory(first);
    }
  });
  expect_recording(lines, R"(
[x] Names:
[x]   NULL: Failed (80020001)
[x]   Blank: OK: 087fff00
[x]   Long: OK: 087fff00

[x] Types:
[x]   Type ffffffff: Failed (800200d8)
[x]   Type 0: OK: 08400000
[x]   Type 1: OK: 087fff00
[x]   Type 2: Failed (800200d9)
[x]   Type 3: Failed (800200e4)
[x]   Type 4: Failed (800200e4)
[x]   Type 5: Failed (800200d8)
[x]   Type 11: Failed (800200d8)
[x]   Type 30: Failed (800200d8)
[x]   Type 101: Failed (800200d8)
[x]   Type 1001: Failed (800200d8)
[x]   Type 10001: Failed (800200d8)
[x]   Type 100001: Failed (800200d8)
[x]   Type 1000001: Failed (800200d8)
[x]   Type 10000001: Failed (800200d8)
[x]   Type 2 in range: OK: 08500000
[x]   Type 2 outside: Failed (800200d9)
[x]   Type 3 align value: OK: 08400000
[x]   Multi-error: Failed (800200d8)

[x] Alignments:
[x]   Type 4 align 0xffffffff: Failed (800200e4)
[x]   Type 4 align 0x1: OK: 087fff00
[x]   Type 4 align 0x2: OK: 087fff00
[x]   Type 4 align 0x3: Failed (800200e4)
[x]   Type 4 align 0x4: OK: 087fff00
[x]   Type 4 align 0x6: Failed (800200e4)
[x]   Type 4 align 0x8: OK: 087fff00
[x]   Type 4 align 0x10: OK: 087fff00
[x]   Type 4 align 0x200: OK: 087ffe00
[x]   Type 4 align 0x400: OK: 087ffc00
[x]   Type 4 align 0x800: OK: 087ff800

[x] Sizes:
[x]   Size ffffffff: Failed (800200d9)
[x]   Size 0: Failed (800200d9)
[x]   Size 1: OK, delta=100, addr=087ffe00
[x]   Size 2: OK, delta=100, addr=087ffe00
[x]   Size 3: OK, delta=100, addr=087ffe00
[x]   Size 4: OK, delta=100, addr=087ffe00
[x]   Size 5: OK, delta=100, addr=087ffe00
[x]   Size 11: OK, delta=100, addr=087ffe00
[x]   Size 101: OK, delta=200, addr=087ffd00
[x]   Size 1001: OK, delta=1100, addr=087fee00
[x]   Size 10001: OK, delta=10100, addr=087efe00
[x]   Size 3fff00: OK, delta=3fff00, addr=08400000
[x]   Size 400000: Failed (800200d9)
)");
}

}  // namespace
}  // namespace conformance
