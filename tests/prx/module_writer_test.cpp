// Making a module file from a linked ELF: what the module keeps of the
// linker's output, and the linked files it refuses.
#include <gtest/gtest.h>

#include <elf.h>

#include <functional>

#include "hostio/prx/elf_file.h"
#include "hostio/prx/module_reader.h"
#include "hostio/prx/module_writer.h"
#include "tests/prx/prx_files.h"

namespace tizo::prx {
namespace {

using Bytes = std::vector<uint8_t>;
using test::kTinyElf;
using tizo::test::file_bytes;
using test::read_ok;

// Reads the ELF header and then its section headers. A failure at either step is recorded as a
// non-fatal expectation failure and gives an empty vector, so the calling test goes on instead of
// stopping.
std::vector<SectionHeader> sections_of(const Bytes& elf) {
  const tizo::Result<ElfHeader> header = read_elf_header(elf);
  EXPECT_EQ(header.error, "");
  if (!header.ok()) return {};
  tizo::Result<std::vector<SectionHeader>> sections = read_section_headers(elf, *header.value);
  EXPECT_EQ(sections.error, "");
  return sections.ok() ? std::move(*sections.value) : std::vector<SectionHeader>{};
}

// Returns the first section with this exact name. When none matches, it records a failure and
// returns a reference to a default-constructed static, so callers can still read fields without a
// dangling reference.
const SectionHeader& section_named(const std::vector<SectionHeader>& sections, const std::string& name) {
  for (const SectionHeader& s : sections) {
    if (s.name == name) return s;
  }
  ADD_FAILURE() << "no section " << name;
  static const SectionHeader none;
  return none;
}

// Writes a module from the tiny linked ELF and reads it back with the module reader, then compares
// the result against the ELF's own program and section headers.
TEST(ModuleWriter, KeepsTheSegmentTheRecordAndEveryRelocationTheLoaderApplies) {
  const Bytes elf = file_bytes(kTinyElf);
  const tizo::Result<Bytes> written = write_module(elf);
  ASSERT_EQ(written.error, "");
  const Module module = read_ok(*written.value);

  // The one load segment, byte for byte, 16-aligned in the file.
  const tizo::Result<ElfHeader> read_header = read_elf_header(elf);
  ASSERT_EQ(read_header.error, "");
  const ElfHeader& header = *read_header.value;
  const tizo::Result<std::vector<ProgramHeader>> read_programs = read_program_headers(elf, header);
  ASSERT_EQ(read_programs.error, "");
  const std::vector<ProgramHeader>& programs = *read_programs.value;
  ASSERT_EQ(module.segments.size(), 1u);
  // The segment's file offset must be a multiple of 16, and its memory size and file bytes must
  // match the ELF's first program header exactly.
  EXPECT_EQ(module.segments[0].offset % 16, 0u);
  EXPECT_EQ(module.segments[0].memory_bytes, programs[0].memory_bytes);
  EXPECT_TRUE(std::equal(elf.begin() + programs[0].offset, elf.begin() + programs[0].offset + programs[0].file_bytes,
                         module.file.begin() + module.segments[0].offset));
  EXPECT_EQ(module.entry, header.entry);
  EXPECT_EQ(module.elf_flags, kModuleElfFlags);

  // The record, found by p_paddr (kernel bit set) and by its section.
  const auto sections = sections_of(elf);
  // The record's address is the address of the .rodata.sceModuleInfo section in the linked file.
  EXPECT_EQ(module.record_address, section_named(sections, ".rodata.sceModuleInfo").address);
  EXPECT_NE(module.segments[0].paddr & kRecordKernelBit, 0u);

  // Every linker relocation of a loaded section, in the loader's form: the
  // tiny module has no relocation the console's toolchains drop.
  std::size_t linker_relocations = 0;
  for (const SectionHeader& s : sections) {
    // An SHT_REL entry is 8 bytes (offset and info). sh_info names the section it patches, and
    // only sections with SHF_ALLOC count, so a 96-byte .rel.text for .text adds 12.
    if (s.type == SHT_REL && (sections[s.info].flags & SHF_ALLOC) != 0) linker_relocations += s.bytes / 8;
  }
  EXPECT_EQ(module.relocations.size(), linker_relocations);
  // With a single segment, every relocation must both patch and take its base from segment 0.
  for (const Relocation& r : module.relocations) {
    EXPECT_EQ(r.place_segment, 0);
    EXPECT_EQ(r.base_segment, 0);
  }
  // Nothing the module does not load: no symbols, no debug information.
  for (const SectionHeader& s : module.sections) {
    // Any section the module keeps must be loaded, be a relocation table, be the name table or be
    // the null entry. Symbol and debug sections fail here and are named in the message.
    EXPECT_TRUE((s.flags & SHF_ALLOC) != 0 || s.type == kRelocationTable || s.name == ".shstrtab" || s.type == SHT_NULL)
        << s.name;
  }
  // A second write of the same input must yield an equal value.
  EXPECT_EQ(write_module(elf).value, written.value) << "the same input makes the same bytes";
}

// One refusal case. `what` gives the test its name. `plant` damages the bytes, using section
// headers read before any damage. `error` is a substring the writer's message must contain.
struct Planted {
  const char* what;
  std::function<void(Bytes&, const std::vector<SectionHeader>&)> plant;
  const char* error;
};

// The i-th entry of the REL section named name.
std::size_t rel_entry(const std::vector<SectionHeader>& sections, const char* name, std::size_t i) {
  // REL entries are 8 bytes each, so entry i starts 8*i bytes into the section.
  return section_named(sections, name).offset + 8 * i;
}

std::size_t first_of_type(const Bytes& elf, const std::vector<SectionHeader>& sections, const char* name,
                          uint8_t type) {
  const SectionHeader& rel = section_named(sections, name);
  for (std::size_t i = 0; i < rel.bytes / 8; ++i) {
    // The info word sits 4 bytes into an entry, and its low byte is the relocation type.
    if (static_cast<uint8_t>(le32(elf, rel.offset + 8 * i + 4)) == type) return i;
  }
  // When no entry has the type, this records a failure and returns 0, so the caller damages entry
  // 0 instead.
  ADD_FAILURE() << "no relocation of type " << int{type} << " in " << name;
  return 0;
}

// The raw offsets are those of a 32-bit ELF. e_type is at 16. Program headers are taken to start
// right after the 52-byte file header and are 32 bytes each, so 52+32 is the second header's
// p_type and 52+8 is the first header's p_vaddr.
const Planted kPlanted[] = {
    {"an object file", [](Bytes& b, const auto&) { put16(b, 16, ET_REL); }, "not a linked executable"},
    {"not an ELF file", [](Bytes& b, const auto&) { b[0] = 'M'; }, "not an ELF file"},
    {"two load segments", [](Bytes& b, const auto&) { put32(b, 52 + 32, PT_LOAD); }, "more than one load segment"},
    {"linked elsewhere than 0", [](Bytes& b, const auto&) { put32(b, 52 + 8, 0x08804000); }, "not at 0"},
    {"no module record",
     [](Bytes& b, const std::vector<SectionHeader>& s) {
       // Renames .rodata.sceModuleInfo in the name table.
       const SectionHeader& names = s.back();
       // Treats the last section header as the name table. Each "Info" in it gets its first byte
       // replaced, so no section carries the record's name any more.
       for (uint32_t i = names.offset; i + 4 < names.offset + names.bytes; ++i) {
         if (std::equal(b.begin() + i, b.begin() + i + 4, "Info")) b[i] = 'X';
       }
     },
     "no .rodata.sceModuleInfo section"},
    {"a HI16 completed by another symbol's LO16",
     [](Bytes& b, const std::vector<SectionHeader>& s) {
       const std::size_t hi = first_of_type(b, s, ".rel.text", kRelocHi16);
       const std::size_t lo = rel_entry(s, ".rel.text", hi + 1) + 4;
       // The info word is symbol<<8 | type. Adding 1<<8 moves the entry right after the first HI16
       // to the next symbol while keeping its type.
       put32(b, lo, le32(b, lo) + (1u << 8));
     },
     "is not followed by an R_MIPS_LO16 of its symbol"},
    {"a relocation the loader does not apply",
     [](Bytes& b, const std::vector<SectionHeader>& s) {
       const std::size_t at = rel_entry(s, ".rel.text", 0) + 4;
       // Replaces the type byte with 37 and keeps the symbol bits.
       put32(b, at, (le32(b, at) & ~0xFFu) | 37u);
     },
     "is of a type the console's loader does not apply"},
    {"a relocation outside the segment",
     [](Bytes& b, const std::vector<SectionHeader>& s) { put32(b, rel_entry(s, ".rel.text", 0), 0x00100000); },
     "lies outside the load segment's bytes"},
    {"relocations with addends",
     [](Bytes& b, const std::vector<SectionHeader>& s) {
       // The index of .rel.text comes from its position in the header vector. e_shoff is read from
       // offset 32, and sh_type lies 4 bytes into that section's header.
       const auto index = static_cast<std::size_t>(&section_named(s, ".rel.text") - s.data());
       put32(b, le32(b, 32) + index * kSectionHeaderBytes + 4, SHT_RELA);
     },
     "addends"},
};

class PlantedElf : public testing::TestWithParam<Planted> {};

// Each case damages a fresh copy of the tiny ELF. The section headers passed to plant are read
// before the damage.
TEST_P(PlantedElf, IsRefusedAndNothingIsWritten) {
  Bytes elf = file_bytes(kTinyElf);
  const auto sections = sections_of(elf);
  GetParam().plant(elf, sections);
  const tizo::Result<Bytes> result = write_module(elf);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error.find(GetParam().error), std::string::npos) << result.error;
}

// case_name turns each case's `what` into its test name.
INSTANTIATE_TEST_SUITE_P(Writer, PlantedElf, testing::ValuesIn(kPlanted),
                         test::case_name<Planted>);

}  // namespace
}  // namespace tizo::prx
