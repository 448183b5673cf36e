/*
 * Turns a linked ELF executable with one load segment at address 0 into a console module that
 * read_module accepts. write_module copies the segment's file bytes to file offset 0x60 and keeps
 * each allocated section at its matching place. convert_relocations turns each linker REL section
 * for an allocated section into the loader's table form. A section-name table is added, and the
 * section headers, ELF header and single program header are written last, with p_paddr carrying
 * the record's file offset and kernel bit. The finished bytes go back through read_module, and any
 * complaint from it fails the write.
 */
#include "hostio/prx/module_writer.h"

#include <elf.h>

#include <algorithm>

#include "hostio/prx/elf_file.h"
#include "hostio/prx/module_reader.h"

namespace tizo::prx {

namespace {

// 52 bytes of ELF header plus 32 of one program header end at 0x54; rounding up to 16 gives 0x60.
constexpr uint32_t kSegmentFileOffset = 0x60;  // after both headers, 16-aligned
// Size of an Elf32_Sym; its section index is the halfword at offset 14.
constexpr uint32_t kSymbolBytes = 16;
constexpr uint32_t kLoadFlags = PF_R | PF_X;  // what the console's toolchains write
constexpr char kRecordSection[] = ".rodata.sceModuleInfo";
// The stubs' own relocations are the linker's business, never the loader's.
constexpr char kStubRelocations[] = ".rel.sceStub.text";

struct OutSection {
  SectionHeader header;
  std::vector<uint8_t> relocations;  // for relocation sections
};

// alignment must be nonzero: align_up(0x55, 4) is 0x58, and an already aligned value comes back
// unchanged.
uint32_t align_up(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The loader's form of one linker relocation section, or an error.
tizo::Result<void> convert_relocations(std::span<const uint8_t> elf, const std::vector<SectionHeader>& sections,
                                       const SectionHeader& rel, const ProgramHeader& load, std::vector<uint8_t>& out) {
  if (rel.bytes % 8 != 0) return tizo::failure<void>("section " + rel.name + " is not whole relocation entries");
  if (rel.link >= sections.size() || sections[rel.link].type != SHT_SYMTAB) {
    return tizo::failure<void>("section " + rel.name +
                               " names no symbol table; link with -q from objects that have one");
  }
  const SectionHeader& symbols = sections[rel.link];
  struct Kept {
    uint32_t place;
    uint8_t type;
    uint32_t symbol;
  };
  std::vector<Kept> kept;
  for (uint32_t i = 0; i < rel.bytes; i += 8) {
    const uint32_t place = le32(elf, rel.offset + i);
    const uint32_t info = le32(elf, rel.offset + i + 4);
    const auto type = static_cast<uint8_t>(ELF32_R_TYPE(info));
    const uint32_t symbol = ELF32_R_SYM(info);
    // The symbol index is widened to 64 bits before scaling, so a huge index cannot wrap into
    // range.
    if (!fits(uint64_t{symbol} * kSymbolBytes, kSymbolBytes, symbols.bytes)) {
      return tizo::failure<void>("section " + rel.name + ": relocation at " + hex32(place) + " names symbol " +
                                 std::to_string(symbol) + ", past the symbol table");
    }
    const uint16_t symbol_section = le16(elf, symbols.offset + symbol * kSymbolBytes + 14);
    // Entries against undefined symbols, and NONE, GPREL16 and PC16 entries, are left out of the
    // output rather than refused.
    if (symbol_section == SHN_UNDEF || type == kRelocNone || type == kRelocGpRel16 || type == kRelocPc16) {
      continue;
    }
    if (!loader_applies(type)) {
      return tizo::failure<void>("section " + rel.name + ": relocation " + relocation_name(type) + " at " +
                                 hex32(place) + " is of a type the console's loader does not apply");
    }
    if (place < load.vaddr || !fits(place - load.vaddr, 4, load.file_bytes)) {
      return tizo::failure<void>("section " + rel.name + ": relocation at " + hex32(place) +
                                 " lies outside the load segment's bytes");
    }
    // Places are stored relative to the segment start, which equals the link address under
    // write_module's vaddr-0 rule.
    kept.push_back({place - load.vaddr, type, symbol});
  }
  // The loader completes every HI16 of a run with the LO16 after the run,
  // which is right only when they all name one symbol.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].type != kRelocHi16) continue;
    std::size_t next = i + 1;
    while (next < kept.size() && kept[next].type == kRelocHi16) ++next;
    // Example: HI16 of symbol 7, HI16 of 7, LO16 of 7 passes; if the LO16 names symbol 8, both
    // HI16s fail.
    if (next == kept.size() || kept[next].type != kRelocLo16 || kept[next].symbol != kept[i].symbol) {
      return tizo::failure<void>("section " + rel.name + ": R_MIPS_HI16 at " + hex32(kept[i].place) +
                                 " is not followed by an R_MIPS_LO16 of its symbol");
    }
  }
  // Each output entry is the place and an info word holding only the type, so its place and base
  // segment fields are 0, the module's one segment. Example: an R_MIPS_32 at 0x124 becomes the
  // words 0x124 and 0x2.
  for (const Kept& k : kept) {
    const std::size_t at = out.size();
    out.resize(at + 8);
    put32(out, at, k.place);
    put32(out, at + 4, k.type);
  }
  return tizo::success();
}

}  // namespace

// Every output file position is kSegmentFileOffset plus a link address, which holds only because
// the single load segment starts at 0.
tizo::Result<std::vector<uint8_t>> write_module(std::span<const uint8_t> elf) {
  // Messages may name what the file names: one printable line, whatever it holds.
  auto fail = [](const std::string& error) { return tizo::failure<std::vector<uint8_t>>(printable(error)); };
  const tizo::Result<ElfHeader> read_header = read_elf_header(elf);
  if (!read_header.ok()) return fail(read_header.error);
  const ElfHeader& header = *read_header.value;
  if (header.type != ET_EXEC) {
    return fail("ELF type " + std::to_string(header.type) + " is not a linked executable (type 2)");
  }
  const tizo::Result<std::vector<ProgramHeader>> read_programs = read_program_headers(elf, header);
  if (!read_programs.ok()) return fail(read_programs.error);
  const std::vector<ProgramHeader>& programs = *read_programs.value;
  const tizo::Result<std::vector<SectionHeader>> read_sections = read_section_headers(elf, header);
  if (!read_sections.ok()) return fail(read_sections.error);
  const std::vector<SectionHeader>& sections = *read_sections.value;
  if (sections.empty()) return fail("no section headers: the module record and relocations cannot be found");

  const ProgramHeader* load = nullptr;
  for (const ProgramHeader& p : programs) {
    if (p.type != PT_LOAD) continue;
    if (load != nullptr) return fail("more than one load segment; the module's code and data belong in one");
    load = &p;
  }
  if (load == nullptr) return fail("no load segment");
  if (load->vaddr != 0) return fail("the load segment starts at " + hex32(load->vaddr) + ", not at 0");

  const SectionHeader* record = nullptr;
  for (const SectionHeader& s : sections) {
    // If several sections carry the record's name, the last one wins.
    if (s.name == kRecordSection) record = &s;
  }
  if (record == nullptr) return fail(std::string("no ") + kRecordSection + " section: the module has no record");
  // With vaddr 0 the record's address is also its offset in the segment, so its 52 bytes must lie
  // in the segment's file bytes.
  if (record->type == SHT_NOBITS || !fits(record->address, 52, load->file_bytes)) {
    return fail(std::string(kRecordSection) + " does not lie in the load segment's bytes");
  }
  // Example: a record at 0x400 sits at file offset 0x460, and if its first halfword has the kernel
  // bit, p_paddr becomes 0x80000460. The offset is at least 0x60, so p_paddr never equals the
  // segment's p_vaddr of 0, as read_record demands.
  const uint32_t record_offset = kSegmentFileOffset + record->address;
  const uint16_t attribute = le16(elf, load->offset + record->address);
  const uint32_t paddr =
      record_offset | ((attribute & module_file::kAttributeKernel) != 0 ? kRecordKernelBit : 0u);

  // The loaded sections keep their place; each relocation section of one of
  // them becomes the loader's.
  std::vector<OutSection> out_sections;
  // out_index maps an input section index to its output index, with 0 for sections not kept;
  // out_sections[0] is the null section.
  std::vector<uint32_t> out_index(sections.size(), 0);
  out_sections.push_back({});
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionHeader& s = sections[i];
    if ((s.flags & SHF_ALLOC) == 0 || s.type == SHT_NULL) continue;
    // The bound is memory_bytes, so a section past the file bytes, such as one with no bits, is
    // still kept with a computed offset.
    if (s.address < load->vaddr || !fits(s.address - load->vaddr, s.bytes, load->memory_bytes)) {
      return fail("section " + s.name + " lies outside the load segment");
    }
    OutSection section{s, {}};
    section.header.offset = kSegmentFileOffset + (s.address - load->vaddr);
    out_index[i] = static_cast<uint32_t>(out_sections.size());
    out_sections.push_back(section);
  }
  // A REL section is converted only when its target is allocated; the stub relocations and tables
  // for other sections are skipped. Any RELA section fails the whole write, whatever its target.
  // The output sh_info is the target's output index.
  for (const SectionHeader& s : sections) {
    if (s.type == SHT_RELA) return fail("section " + s.name + " has relocations with addends, which the loader lacks");
    if (s.type != SHT_REL || s.name == kStubRelocations) continue;
    if (s.info >= sections.size() || (sections[s.info].flags & SHF_ALLOC) == 0) continue;
    OutSection section;
    if (auto converted = convert_relocations(elf, sections, s, *load, section.relocations); !converted.ok()) {
      return fail(converted.error);
    }
    section.header.name = s.name;
    section.header.type = kRelocationTable;
    section.header.info = out_index[s.info];
    section.header.align = 4;
    section.header.entry_bytes = 8;
    // The size counts only converted entries, so it can be smaller than the input section's.
    section.header.bytes = static_cast<uint32_t>(section.relocations.size());
    out_sections.push_back(std::move(section));
  }

  // Names, then the file: headers, segment, relocations, names, section headers.
  std::vector<uint8_t> names(1, 0);
  // names starts with one NUL, so offset 0 is the empty name the null section uses. If the first
  // name is .text it gets offset 1 and the next name offset 7.
  std::vector<uint32_t> name_offsets;
  // .shstrtab goes last, so its index is out_sections.size() - 1, the value written as e_shstrndx.
  out_sections.push_back({});
  out_sections.back().header.name = ".shstrtab";
  out_sections.back().header.type = SHT_STRTAB;
  out_sections.back().header.align = 1;
  for (const OutSection& section : out_sections) {
    if (section.header.name.empty()) {
      name_offsets.push_back(0);
      continue;
    }
    name_offsets.push_back(static_cast<uint32_t>(names.size()));
    names.insert(names.end(), section.header.name.begin(), section.header.name.end());
    names.push_back(0);
  }
  std::vector<uint8_t> file;
  // These 0x60 zero bytes are overwritten by both headers at the end.
  file.assign(kSegmentFileOffset, 0);
  file.insert(file.end(), elf.begin() + load->offset, elf.begin() + load->offset + load->file_bytes);
  for (OutSection& section : out_sections) {
    if (section.header.type != kRelocationTable) continue;
    // Example: a 0x1231-byte segment ends at 0x1291, so the first table starts at 0x1294.
    file.resize(align_up(static_cast<uint32_t>(file.size()), 4), 0);
    section.header.offset = static_cast<uint32_t>(file.size());
    file.insert(file.end(), section.relocations.begin(), section.relocations.end());
  }
  out_sections.back().header.offset = static_cast<uint32_t>(file.size());
  out_sections.back().header.bytes = static_cast<uint32_t>(names.size());
  file.insert(file.end(), names.begin(), names.end());
  file.resize(align_up(static_cast<uint32_t>(file.size()), 4), 0);
  const auto section_table = static_cast<uint32_t>(file.size());
  file.resize(section_table + out_sections.size() * kSectionHeaderBytes, 0);
  // Each header is written field by field in Elf32_Shdr order; sh_link is always 0.
  for (std::size_t i = 0; i < out_sections.size(); ++i) {
    const SectionHeader& s = out_sections[i].header;
    const std::size_t at = section_table + i * kSectionHeaderBytes;
    put32(file, at, name_offsets[i]);
    put32(file, at + 4, s.type);
    put32(file, at + 8, s.flags);
    put32(file, at + 12, s.address);
    put32(file, at + 16, s.offset);
    put32(file, at + 20, s.bytes);
    put32(file, at + 24, 0);
    put32(file, at + 28, s.info);
    put32(file, at + 32, s.align);
    put32(file, at + 36, s.entry_bytes);
  }

  // Only the first seven e_ident bytes are set; the rest keep the zeros from the initial fill.
  const uint8_t ident[] = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, ELFCLASS32, ELFDATA2LSB, EV_CURRENT};
  std::copy(std::begin(ident), std::end(ident), file.begin());
  put16(file, 16, kElfTypeModule);
  put16(file, 18, kElfMachineMips);
  put32(file, 20, EV_CURRENT);
  put32(file, 24, header.entry);
  // The program header sits right after the ELF header.
  put32(file, 28, kElfHeaderBytes);
  put32(file, 32, section_table);
  put32(file, 36, kModuleElfFlags);
  put16(file, 40, kElfHeaderBytes);
  put16(file, 42, kProgramHeaderBytes);
  // One program header, the load segment.
  put16(file, 44, 1);
  put16(file, 46, kSectionHeaderBytes);
  put16(file, 48, static_cast<uint32_t>(out_sections.size()));
  put16(file, 50, static_cast<uint32_t>(out_sections.size() - 1));
  const std::size_t p = kElfHeaderBytes;
  put32(file, p, PT_LOAD);
  put32(file, p + 4, kSegmentFileOffset);
  put32(file, p + 8, load->vaddr);
  put32(file, p + 12, paddr);
  put32(file, p + 16, load->file_bytes);
  put32(file, p + 20, load->memory_bytes);
  put32(file, p + 24, kLoadFlags);
  // Segment alignment 0x10 matches the 16-aligned file offset.
  put32(file, p + 28, 0x10);

  // Reading the result back applies every reader check, such as the export and import tables lying
  // in loaded bytes, before the bytes are returned.
  if (const tizo::Result<Module> back = read_module(file); !back.ok()) {
    return fail("the module made from it does not read back: " + back.error);
  }
  return tizo::success(std::move(file));
}

}  // namespace tizo::prx
