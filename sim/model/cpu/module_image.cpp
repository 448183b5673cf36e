/*
 * Turns a PRX file into an image in the simulated console's kernel partition and points its import
 * stubs at per-call gates. load reads the module and sizes the image from the furthest segment
 * end. It copies and relocates the segments against the block's console address and takes
 * module_start and module_stop from the unnamed export library. It then writes every gate and one
 * stub per imported NID. Each stub is kept so that link_library and unlink_library can rewrite it
 * later; a stub whose NID the list lacks is never linked.
 */
#include "sim/model/cpu/module_image.h"

#include <cstring>

#include "hostio/prx/module_reader.h"
#include "platform/imports.h"
#include "sim/model/kernel/address_space.h"
#include "sim/model/kernel/memory.h"

namespace sim {

namespace prx = tizo::prx;

namespace {

using namespace console_map;
using prx::Relocation;

// MIPS encodings written into stubs and gates: the j opcode and its 26-bit word-target field, jr
// ra, and nop.
constexpr uint32_t kJumpOpcode = 0x08000000;
constexpr uint32_t kJumpTargetMask = 0x03FFFFFF;
constexpr uint32_t kJrRa = 0x03E00008;
constexpr uint32_t kNop = 0;

// A syscall word carries its code in bits 6 and up; for example, code 0x15 gives 0x0000054C.
constexpr uint32_t syscall_word(uint32_t code) { return 0x0000000C | code << 6; }

// memcpy reads and writes a word at any alignment within the image.
uint32_t read32(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}
void write32(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }

// Applies every relocation as the console's loader does: B(n) is where
// segment n starts in memory, P the place, S the base of segment ADDR.
void relocate(uint8_t* image, uint32_t base, const prx::Module& module) {
  const auto& relocations = module.relocations;
  auto segment_base = [&](uint8_t n) { return base + module.segments[n].vaddr; };
  for (std::size_t i = 0; i < relocations.size(); ++i) {
    const Relocation& r = relocations[i];
    // place is the host image offset (the link address), while p is the same spot as a console
    // address; the two differ by base.
    const uint32_t place = module.segments[r.place_segment].vaddr + r.offset;
    const uint32_t p = segment_base(r.place_segment) + r.offset;
    const uint32_t s = segment_base(r.base_segment);
    uint8_t* at = image + place;
    const uint32_t w = read32(at);
    switch (r.type) {
      case prx::kReloc32:
        write32(at, w + s);
        break;
      case prx::kReloc26: {
        // The word target is rebuilt with p's top four bits, s is added and the new word index is
        // stored back. For example, field 0x100 with s 0x10000 gives target 0x10400 and field
        // 0x4100.
        const uint32_t target = (((w & kJumpTargetMask) << 2) | (p & 0xF0000000)) + s;
        write32(at, (w & ~kJumpTargetMask) | ((target >> 2) & kJumpTargetMask));
        break;
      }
      case prx::kRelocHi16: {
        // Completed by the LO16 after the run of HI16s it belongs to.
        std::size_t next = i + 1;
        while (relocations[next].type == prx::kRelocHi16) ++next;
        const Relocation& lo = relocations[next];
        const auto low = static_cast<int16_t>(
            read32(image + module.segments[lo.place_segment].vaddr + lo.offset) & 0xFFFF);
        // Rebuilds the full address from this immediate and the sign-extended LO16 immediate, then
        // adds s, rounding by 0x8000 because LO16 sign-extends. For example, hi 1 and lo 0x8000
        // with s 0 give value 0x8000, so the stored hi is 1.
        const uint32_t value = (w << 16) + static_cast<uint32_t>(static_cast<int32_t>(low)) + s;
        write32(at, (w & 0xFFFF0000) | ((value + 0x8000) >> 16));
        break;
      }
      case prx::kRelocLo16:
      case prx::kReloc16:
        // Only the low half gets s; a carry out of it is covered by the matching HI16's rounding.
        write32(at, (w & 0xFFFF0000) | ((w + s) & 0xFFFF));
        break;
      default:
        break;  // R_MIPS_NONE; the reader lets no other type through
    }
  }
}

// The list's index of a library's call by NID.
std::optional<std::size_t> call_of(std::string_view library, uint32_t nid) {
  // Linear search, so the first matching library and NID pair wins.
  const auto& imports = platform_imports::kImports;
  for (std::size_t i = 0; i < std::size(imports); ++i) {
    if (imports[i].library == library && imports[i].nid == nid) return i;
  }
  return std::nullopt;
}

}  // namespace

uint32_t gate_address(std::size_t call) {
  // Gates lie kGateBytes apart from kKernelGates in the kernel's view; for example, call 3 sits 48
  // bytes past the start.
  return (kKernelGates + static_cast<uint32_t>(call) * kGateBytes) | kKernelView;
}

std::optional<std::size_t> call_of_syscall_code(uint32_t code) {
  // The lower bound is tested first, so the unsigned subtraction cannot wrap; codes at or past the
  // base plus the list's length name no gate.
  if (code < kGateCodeBase || code - kGateCodeBase >= std::size(platform_imports::kImports)) return std::nullopt;
  return code - kGateCodeBase;
}

void write_call_gates(Console& console) {
  static_assert(std::size(platform_imports::kImports) * kGateBytes <= kKernelGatesBytes,
                "every call's gate fits the kernel's gate memory");
  // Each gate's contents depend only on its index, so writing them again on a later load changes
  // nothing.
  for (std::size_t call = 0; call < std::size(platform_imports::kImports); ++call) {
    uint8_t* gate = console.address_space().host(gate_address(call), kGateBytes);
    write32(gate, syscall_word(kGateCodeBase + static_cast<uint32_t>(call)));
    write32(gate + 4, kJrRa);
    write32(gate + 8, kNop);
    write32(gate + 12, kNop);
  }
}

tizo::Result<ModuleImage> ModuleImage::load(Console& console, std::span<const uint8_t> file,
                                            const std::function<bool(std::string_view library)>& present) {
  const tizo::Result<prx::Module> read = prx::read_module(file);
  if (!read.ok()) return tizo::failure<ModuleImage>(read.error);
  const prx::Module& module = *read.value;
  // The segments lie at their link addresses from the image's start.
  uint32_t size = 0;
  // The largest segment end covers the gaps between segments and their zero-filled tails, which
  // the memset below clears.
  for (const auto& segment : module.segments) size = std::max(size, segment.vaddr + segment.memory_bytes);
  const std::string name(module.record.name);
  const int32_t block =
      console.memory().allocate(kPartitionKernel, name.c_str(), Memory::kLowest, size, 0);
  if (block < 0) {
    return tizo::failure<ModuleImage>("no room for its " + std::to_string(size) + " bytes in the kernel's partition");
  }
  auto* image = static_cast<uint8_t*>(console.memory().head_address(block));
  // Relocation uses the block's console address rather than the host pointer, because the code
  // runs on the emulated core.
  const uint32_t base = console.address_space().console_address(image);
  std::memset(image, 0, size);
  for (const auto& segment : module.segments) {
    std::memcpy(image + segment.vaddr, module.file.data() + segment.offset, segment.file_bytes);
  }
  relocate(image, base, module);

  ModuleImage result(console);
  result.base_ = base;
  result.size_bytes_ = size;
  result.block_ = block;
  result.name_ = name;
  result.record_ = base + module.record_address;
  result.start_ = base + module.entry;
  for (const auto& library : module.exports) {
    // Only the unnamed export library is searched; a module_start found there overrides the entry,
    // and stop_ stays 0 if no module_stop is found.
    if (!library.name.empty()) continue;
    for (std::size_t i = 0; i < library.function_nids.size(); ++i) {
      const uint32_t address = base + library.function_addresses[i];
      if (library.function_nids[i] == module_file::kNidModuleStart) result.start_ = address;
      if (library.function_nids[i] == module_file::kNidModuleStop) result.stop_ = address;
    }
  }
  write_call_gates(console);
  for (const auto& library : module.imports) {
    for (std::size_t k = 0; k < library.nids.size(); ++k) {
      ImportStub stub;
      stub.library = library.name;
      stub.nid = library.nids[k];
      stub.address = base + library.stub_table + static_cast<uint32_t>(k * module_file::kStubBytes);
      stub.call = call_of(library.name, stub.nid);
      // A stub is linked only when the list names its call and present accepts its library;
      // otherwise the unresolved syscall is written.
      result.write_stub(stub, stub.call.has_value() && present(library.name));
      result.stubs_.push_back(stub);
    }
  }
  return tizo::success(std::move(result));
}

void ModuleImage::write_stub(ImportStub& stub, bool linked) {
  uint8_t* words = console_->address_space().host(stub.address, module_file::kStubBytes);
  if (linked) {
    // j keeps the top four bits of the pc, so the gate is reached only from a stub in the same 256
    // MB region.
    write32(words, kJumpOpcode | ((gate_address(*stub.call) >> 2) & kJumpTargetMask));
  } else {
    write32(words, syscall_word(kUnresolvedCode));
  }
  write32(words + 4, kNop);
  stub.linked = linked;
}

std::size_t ModuleImage::link_library(std::string_view library) {
  std::size_t changed = 0;
  for (ImportStub& stub : stubs_) {
    // Stubs whose call the list lacks stay unresolved, and stubs that are already linked are
    // neither rewritten nor counted.
    if (stub.library == library && stub.call && !stub.linked) {
      write_stub(stub, true);
      ++changed;
    }
  }
  return changed;
}

std::size_t ModuleImage::unlink_library(std::string_view library) {
  std::size_t changed = 0;
  for (ImportStub& stub : stubs_) {
    // Every linked stub of the library goes back to the unresolved syscall and is counted once.
    if (stub.library == library && stub.linked) {
      write_stub(stub, false);
      ++changed;
    }
  }
  return changed;
}

}  // namespace sim
