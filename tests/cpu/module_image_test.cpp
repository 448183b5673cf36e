// tizo.prx in the simulated console's memory as the console's loader puts it
// there: in the kernel's partition, every relocation applied for where it
// lies, and every import stub linked to the model's call or left unresolved.
#include "sim/model/cpu/module_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "hostio/prx/elf_file.h"
#include "hostio/prx/module_reader.h"
#include "platform/imports.h"
#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/memory.h"
#include "tests/tools/test_files.h"

namespace sim {

namespace prx = tizo::prx;
namespace {

using namespace console_map;

const std::vector<uint8_t>& tizo_file() {
  // Read once and kept for the whole run; each load and parse below starts from these same bytes.
  static const std::vector<uint8_t> bytes = tizo::test::file_bytes(TIZO_PRX_PATH);
  return bytes;
}

const prx::Module& tizo_module() {
  // Parsed once; its link-time offsets are what every test turns into console addresses with
  // address_of.
  static const prx::Module module = *prx::read_module(tizo_file()).value;
  return module;
}

// Tells load which libraries count as present: every one except sceUsbCam and sceJpeg, whose stubs
// are then left unresolved.
bool weak_ones_missing(std::string_view library) { return library != "sceUsbCam" && library != "sceJpeg"; }

ModuleImage load(Console& console, const std::vector<uint8_t>& file = tizo_file()) {
  tizo::Result<ModuleImage> loaded = ModuleImage::load(console, file, weak_ones_missing);
  EXPECT_TRUE(loaded.ok()) << loaded.error;
  return std::move(*loaded.value);
}

uint32_t word_at(Console& console, uint32_t address) {
  uint32_t word;
  // Copies four bytes through the host pointer into the word, which avoids casting the pointer and
  // reads the word in the host's byte order.
  std::memcpy(&word, console.address_space().host(address, 4), 4);
  return word;
}

TEST(ModuleImage, LoadsIntoTheKernelsPartitionWithItsBssZeroed) {
  Console console;
  const ModuleImage image = load(console);
  // Both bounds together place the whole image inside the kernel partition as seen through the
  // kernel view.
  EXPECT_GE(image.base(), kKernelPartition | kKernelView);
  EXPECT_LT(image.base() + image.size_bytes(), (kKernelPartition + kKernelPartitionBytes) | kKernelView);
  const auto& segment = tizo_module().segments[0];
  EXPECT_EQ(image.size_bytes(), segment.memory_bytes);
  EXPECT_EQ(console.memory().blocks().front().partition, kPartitionKernel);
  // The bytes between the segment's file size and its memory size have no file contents and must
  // read as zero, checked a word at a time.
  for (uint32_t at = segment.file_bytes; at < segment.memory_bytes; at += 4) {
    EXPECT_EQ(word_at(console, image.address_of(at)), 0u) << at;
  }
  // The name sits four bytes into the record and includes its quote characters.
  EXPECT_STREQ(reinterpret_cast<const char*>(console.address_space().host(image.record() + 4)), "\"tizo\"");
  EXPECT_EQ(image.name(), "\"tizo\"");
}

// Two loads lie at two bases; each relocated word differs between them by
// what the relocation adds, every other word not at all.
TEST(ModuleImage, AppliesEveryRelocationForWhereTheModuleLies) {
  Console console;
  const ModuleImage first = load(console);
  const ModuleImage second = load(console);
  const uint32_t delta = second.base() - first.base();
  // Two loads at the same base would make every comparison below pass trivially.
  ASSERT_NE(delta, 0u);
  const prx::Module& module = tizo_module();
  auto words = [&](uint32_t link) {
    return std::pair{word_at(console, first.address_of(link)), word_at(console, second.address_of(link))};
  };
  std::set<uint32_t> places;
  // Several HI16 entries can lead up to one LO16; only the first of such a run is kept and checked
  // against it.
  uint32_t pending_hi = 0;
  bool have_hi = false;
  for (const prx::Relocation& r : module.relocations) {
    places.insert(r.offset);
    const auto [a, b] = words(r.offset);
    switch (r.type) {
      case prx::kReloc32:
        // The word holds a whole address, so it moves by exactly the difference between the bases.
        EXPECT_EQ(b - a, delta) << prx::hex32(r.offset);
        break;
      case prx::kReloc26: {
        // The jump target is the 26-bit field shifted left by 2 under the top four bits of the
        // place: w = 0x0C001234 at 0x88000000 targets 0x880048D0.
        const auto target = [](uint32_t w, uint32_t place) { return ((w & 0x03FFFFFF) << 2) | (place & 0xF0000000); };
        EXPECT_EQ(target(b, second.address_of(r.offset)) - target(a, first.address_of(r.offset)), delta);
        break;
      }
      case prx::kRelocHi16:
        if (!have_hi) pending_hi = r.offset;
        have_hi = true;
        break;
      case prx::kRelocLo16: {
        // The low halves can only be compared modulo 0x10000, since a carry goes into the paired
        // HI16 word.
        EXPECT_EQ(((b & 0xFFFF) - (a & 0xFFFF)) & 0xFFFF, delta & 0xFFFF) << prx::hex32(r.offset);
        if (have_hi) {
          // The whole address the pair builds moves by the base's difference.
          const auto [hi_a, hi_b] = words(pending_hi);
          const auto full = [](uint32_t hi, uint32_t lo) {
            // The low half is sign-extended before it is added: hi 0x0881 with lo 0x8000 builds
            // 0x08810000 - 0x8000 = 0x08808000.
            return (hi << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(lo & 0xFFFF)));
          };
          EXPECT_EQ(full(hi_b, b) - full(hi_a, a), delta) << prx::hex32(pending_hi);
        }
        have_hi = false;
        break;
      }
      default:
        ADD_FAILURE() << "relocation type " << int{r.type};
    }
  }
  const auto& segment = module.segments[0];
  for (uint32_t at = 0; at + 4 <= segment.file_bytes; at += 4) {
    if (places.count(at) != 0) continue;
    const auto [a, b] = words(at);
    // Stub words are left out because linking writes them on each load; the range runs from the
    // first import's stub table to 64 bytes past the last one's.
    const bool stub = at >= module.imports.front().stub_table && at < module.imports.back().stub_table + 64;
    if (!stub) {
      EXPECT_EQ(a, b) << prx::hex32(at);
    }
  }
}

TEST(ModuleImage, FindsTheRecordAndTheEntryPointsWhereTheyLie) {
  Console console;
  const ModuleImage image = load(console);
  const prx::Module& module = tizo_module();
  EXPECT_EQ(image.record(), image.address_of(module.record_address));
  EXPECT_EQ(image.start(), image.address_of(module.entry));
  // The stop entry is the second function address of the first export.
  EXPECT_EQ(image.stop(), image.address_of(module.exports[0].function_addresses[1]));
  // The record's own pointers and the exported addresses, relocated.
  EXPECT_EQ(word_at(console, image.record() + 36), image.address_of(module.record.ent_top));
  EXPECT_EQ(word_at(console, image.record() + 48), image.address_of(module.record.stub_end));
  // Word 12 of the first export entry points at that export's table, whose words 12 and 20 hold
  // the start entry and the record.
  const uint32_t syslib_table = word_at(console, image.address_of(module.record.ent_top) + 12);
  EXPECT_EQ(word_at(console, syslib_table + 12), image.start());
  EXPECT_EQ(word_at(console, syslib_table + 20), image.record());
}

TEST(ModuleImage, LinksPresentLibrariesToTheirGatesAndLeavesTheRestUnresolved) {
  Console console;
  ModuleImage image = load(console);
  // There is one stub for each entry in the platform's import list, and each stub's call index
  // leads back to an entry with the same NID.
  ASSERT_EQ(image.stubs().size(), std::size(platform_imports::kImports));
  for (const ImportStub& stub : image.stubs()) {
    ASSERT_TRUE(stub.call) << stub.library;
    EXPECT_EQ(platform_imports::kImports[*stub.call].nid, stub.nid);
    const uint32_t first = word_at(console, stub.address);
    EXPECT_EQ(word_at(console, stub.address + 4), 0u);
    if (weak_ones_missing(stub.library)) {
      EXPECT_TRUE(stub.linked);
      // A linked stub is a jump, opcode 2 in the top bits, to its gate: a gate at 0x88001000 gives
      // 0x0A000400, followed by a zero word.
      EXPECT_EQ(first, 0x08000000 | ((gate_address(*stub.call) >> 2) & 0x03FFFFFF)) << stub.library;
      const uint32_t gate = word_at(console, gate_address(*stub.call));
      // Bits 6 and up of the gate's first word hold the syscall code, which must map back to the
      // stub's own call.
      EXPECT_EQ(call_of_syscall_code(gate >> 6), stub.call);
      EXPECT_EQ(word_at(console, gate_address(*stub.call) + 4), 0x03E00008u);  // jr ra
    } else {
      EXPECT_FALSE(stub.linked);
      EXPECT_EQ(first, 0x0000054Cu) << stub.library;  // syscall 0x15
    }
  }
  // The camera's library registers when its module loads, and goes with it.
  EXPECT_EQ(image.link_library("sceUsbCam"), 6u);
  EXPECT_EQ(image.link_library("sceUsbCam"), 0u);
  for (const ImportStub& stub : image.stubs()) {
    if (stub.library == "sceUsbCam") {
      EXPECT_EQ(word_at(console, stub.address) >> 26, 2u);  // j
    }
  }
  // Unlinking puts the unresolved word back into all six stubs.
  EXPECT_EQ(image.unlink_library("sceUsbCam"), 6u);
  for (const ImportStub& stub : image.stubs()) {
    if (stub.library == "sceUsbCam") {
      EXPECT_EQ(word_at(console, stub.address), 0x0000054Cu);
    }
  }
}

TEST(ModuleImage, LeavesACallTheListLacksUnresolved) {
  Console console;
  std::vector<uint8_t> file = tizo_file();
  // The first import's first NID, changed to one the list does not have.
  const prx::ImportLibrary& library = tizo_module().imports.front();
  // nid_table is an offset into the segment, so the segment's file offset is added; only this copy
  // of the bytes is changed, not tizo_file().
  const uint32_t at = tizo_module().segments[0].offset + library.nid_table;
  prx::put32(file, at, 0x12345678);
  ModuleImage image = load(console, file);
  const ImportStub& stub = image.stubs().front();
  EXPECT_EQ(stub.nid, 0x12345678u);
  EXPECT_FALSE(stub.call);
  EXPECT_FALSE(stub.linked);
  EXPECT_EQ(word_at(console, stub.address), 0x0000054Cu);
}

TEST(ModuleImage, RefusesWhatIsNoModuleAndWhatDoesNotFit) {
  Console console;
  // 100 bytes of 0x41 lack the ELF magic, and the recorded error names that.
  const std::vector<uint8_t> garbage(100, 0x41);
  EXPECT_EQ(ModuleImage::load(console, garbage, weak_ones_missing).error,
            "not an ELF file (no ELF magic at its start)");
  Config small;
  // A 16 KiB kernel partition is too small for the image, so loading fails with an error
  // containing "no room for its".
  small.kernel_partition_bytes = 16u << 10;
  Console cramped(small);
  const tizo::Result<ModuleImage> loaded = ModuleImage::load(cramped, tizo_file(), weak_ones_missing);
  EXPECT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error.find("no room for its"), std::string::npos) << loaded.error;
}

}  // namespace
}  // namespace sim
