// Reading a console module file (PRX): an ELF32 little-endian MIPS file of
// type 0xFFA0 with its load segments, relocations, module record and the
// export and import tables the record points to.
//
// Host code. The reader takes any bytes: it checks every offset, size and
// address against the file before it reads there, and refuses what the
// console's loader would refuse or could not apply (more than three load
// segments, a relocation of a type it does not apply or outside the loaded
// bytes, a HI16 with no LO16 after it, a table outside the file). Errors are
// values: one line naming what is wrong and where. Nothing is ever written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostio/prx/elf_file.h"
#include "hostio/result.h"
#include "platform/module_file.h"

namespace tizo::prx {

inline constexpr uint16_t kElfTypeModule = 0xFFA0;
inline constexpr uint16_t kElfMachineMips = 8;
// Program header and section type of a relocation table in the console's
// Elf32_Rel form; the bit-packed form (0x700000A1) is not supported.
inline constexpr uint32_t kRelocationTable = 0x700000A0;
inline constexpr uint32_t kPackedRelocationTable = 0x700000A1;
// The loader reads the record's file offset from the low 29 bits of p_paddr;
// bit 31 marks a kernel module.
inline constexpr uint32_t kRecordOffsetMask = 0x1FFFFFFF;
inline constexpr uint32_t kRecordKernelBit = 0x80000000;
inline constexpr uint32_t kMaxLoadSegments = 3;

// Relocation types, and the ones the console's loader applies.
enum RelocationType : uint8_t {
  kRelocNone = 0,
  kReloc16 = 1,
  kReloc32 = 2,
  kReloc26 = 4,
  kRelocHi16 = 5,
  kRelocLo16 = 6,
  kRelocGpRel16 = 7,
  kRelocPc16 = 10,
};
bool loader_applies(uint8_t type);
// "R_MIPS_HI16", or "type N" for a type without a name here.
std::string relocation_name(uint8_t type);

// A place to patch: offset from the start of segment place_segment; the
// runtime start of segment base_segment is what gets added.
struct Relocation {
  uint32_t offset = 0;
  uint8_t type = 0;
  uint8_t place_segment = 0;
  uint8_t base_segment = 0;
};

// What an export entry and an import entry both say of their library.
struct LibraryInfo {
  std::string name;  // empty for the system library, which only exports
  uint32_t entry_address = 0;
  uint8_t version[2] = {0, 0};
  uint16_t attribute = 0;
};

struct ExportLibrary : LibraryInfo {
  std::vector<uint32_t> function_nids;
  std::vector<uint32_t> variable_nids;
  std::vector<uint32_t> function_addresses;
  std::vector<uint32_t> variable_addresses;
};

struct ImportLibrary : LibraryInfo {
  uint32_t nid_table = 0;
  uint32_t stub_table = 0;  // function k's stub is at stub_table + 8 k
  std::vector<uint32_t> nids;
};

struct Module {
  std::vector<uint8_t> file;
  uint32_t elf_flags = 0;
  uint32_t entry = 0;  // e_entry, a link address
  std::vector<ProgramHeader> segments;  // the load segments, in file order
  std::vector<SectionHeader> sections;  // empty when the file has no section headers
  std::vector<Relocation> relocations;
  bool relocations_from_program_header = false;
  uint32_t record_address = 0;  // link address of the module record
  module_file::ModuleInfo<uint32_t> record{};
  std::vector<ExportLibrary> exports;
  std::vector<ImportLibrary> imports;

  // The count bytes at a link address, when all of them lie in one
  // segment's file bytes; empty otherwise.
  std::span<const uint8_t> bytes_at(uint32_t address, uint32_t count) const;
  std::optional<uint32_t> word_at(uint32_t address) const;
  // The section whose bytes hold a link address, if the file names one.
  const SectionHeader* section_at(uint32_t address) const;
};

tizo::Result<Module> read_module(std::span<const uint8_t> file);

}  // namespace tizo::prx
