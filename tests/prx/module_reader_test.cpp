// The module reader on a well-formed two-function module and on every way the
// bytes of one can be wrong: each malformed file is refused with one line that
// names the fault, never read past its end (the sanitizer builds run these).
#include <gtest/gtest.h>

#include <elf.h>

#include <functional>

#include "hostio/prx/elf_file.h"
#include "hostio/prx/module_reader.h"
#include "tests/prx/prx_files.h"

namespace tizo::prx {
namespace {

using test::kTinyModule;
using tizo::test::file_bytes;
using test::read_ok;

// The tiny module read whole: its record, its one segment, one export and one import, and
// relocations found through section headers.
TEST(ModuleReader, ReadsTheTwoFunctionModule) {
  const Module module = read_ok(file_bytes(kTinyModule));
  EXPECT_STREQ(module.record.name, "tiny");
  EXPECT_EQ(module.record.attribute, module_file::kAttributeKernel);
  ASSERT_EQ(module.segments.size(), 1u);
  // The segment's bytes begin at file offset 0x60, which the program-header test below relies on
  // when it copies the file up to the segment's end.
  EXPECT_EQ(module.segments[0].offset, 0x60u);
  EXPECT_GT(module.segments[0].memory_bytes, module.segments[0].file_bytes);  // it has bss
  ASSERT_EQ(module.exports.size(), 1u);
  // The export library has no name, and its one variable is the record's own address.
  EXPECT_TRUE(module.exports[0].name.empty());
  EXPECT_EQ(module.exports[0].function_nids.size(), 2u);
  EXPECT_EQ(module.exports[0].variable_addresses, std::vector<uint32_t>{module.record_address});
  ASSERT_EQ(module.imports.size(), 1u);
  EXPECT_EQ(module.imports[0].name, "ThreadManForKernel");
  EXPECT_EQ(module.imports[0].nids, std::vector<uint32_t>{0xCEADEB47});
  EXPECT_FALSE(module.relocations_from_program_header);
  EXPECT_EQ(module.word_at(module.imports[0].stub_table), 0x03E00008u);  // jr ra, unlinked
}

// Where the relocation entries of a module lie in its file, in reading order.
std::vector<uint32_t> relocation_entries(const Module& module) {
  std::vector<uint32_t> offsets;
  for (const SectionHeader& section : module.sections) {
    if (section.type != kRelocationTable) continue;
    for (uint32_t at = 0; at < section.bytes; at += 8) offsets.push_back(section.offset + at);
  }
  return offsets;
}

// Index of the first relocation of that type; when there is none the test fails and 0 is returned,
// so the case still runs on entry 0.
std::size_t first_relocation_of(const Module& module, uint8_t type) {
  for (std::size_t i = 0; i < module.relocations.size(); ++i) {
    if (module.relocations[i].type == type) return i;
  }
  ADD_FAILURE() << "no relocation of type " << int{type};
  return 0;
}

using Bytes = std::vector<uint8_t>;

// The plant edits a copy of the good bytes and gets the module read from the good bytes, for the
// offsets of its records and tables.
struct Malformed {
  const char* what;
  std::function<void(Bytes&, const Module&)> plant;
  const char* error;  // a part of the one-line message
};

void set32(Bytes& bytes, std::size_t at, uint32_t value) { put32(bytes, at, value); }

// The file offset of a link address in the one segment.
uint32_t file_at(const Module& m, uint32_t address) { return m.segments[0].offset + address; }

// Offsets follow the ELF32 layout: 16 is e_type, 18 e_machine, 28 e_phoff, 32 e_shoff, 50
// e_shstrndx; the first program header sits at 52, with p_offset at +4, p_paddr at +12 and p_memsz
// at +20. In a relocation entry the first word is the place and the second holds the type in its
// low byte and the segment from bit 8.
const Malformed kMalformed[] = {
    {"shorter than an ELF header", [](Bytes& b, const Module&) { b.resize(40); }, "truncated: 40 bytes"},
    {"cut inside the segment", [](Bytes& b, const Module&) { b.resize(0x90); }, "past the end of the file"},
    {"no ELF magic", [](Bytes& b, const Module&) { b[1] = 'X'; }, "not an ELF file"},
    {"64-bit", [](Bytes& b, const Module&) { b[EI_CLASS] = ELFCLASS64; }, "not a 32-bit ELF"},
    {"big-endian", [](Bytes& b, const Module&) { b[EI_DATA] = ELFDATA2MSB; }, "not a little-endian"},
    {"not MIPS", [](Bytes& b, const Module&) { put16(b, 18, EM_386); }, "not a MIPS ELF"},
    {"a static executable", [](Bytes& b, const Module&) { put16(b, 16, ET_EXEC); }, "not a relocatable console module"},
    {"program headers past the end", [](Bytes& b, const Module&) { set32(b, 28, 0xFFFFFF00); },
     "program header table"},
    {"segment offset past the end", [](Bytes& b, const Module&) { set32(b, 52 + 4, 0x7FFFFFF0); },
     "past the end of the file"},
    {"more file bytes than memory", [](Bytes& b, const Module& m) { set32(b, 52 + 20, m.segments[0].file_bytes - 4); },
     "more file bytes than memory bytes"},
    {"a segment larger than memory", [](Bytes& b, const Module&) { set32(b, 52 + 20, 0x40000000); },
     "does not fit the console's memory"},
    {"no load segment", [](Bytes& b, const Module&) { set32(b, 52, PT_NOTE); }, "no load segment"},
    {"p_paddr equal to p_vaddr", [](Bytes& b, const Module&) { set32(b, 52 + 12, 0); }, "p_paddr equals its p_vaddr"},
    {"record outside the segment", [](Bytes& b, const Module&) { set32(b, 52 + 12, 0x80000000 | 0x10); },
     "lies outside the first load segment"},
    {"section headers past the end", [](Bytes& b, const Module&) { set32(b, 32, static_cast<uint32_t>(b.size())); },
     "section header table"},
    {"name table index past the sections", [](Bytes& b, const Module&) { put16(b, 50, 200); },
     "is not a section"},
    {"relocations in the bit-packed form",
     [](Bytes& b, const Module& m) {
       const SectionHeader& rel = test::first_section_of_type(m, kRelocationTable);
       // The reference points into m.sections, so its distance from the start is taken as the
       // section's index in the file's header table.
       const auto index = static_cast<uint32_t>(&rel - m.sections.data());
       // e_shoff is read from offset 32, then the index'th section header is found; +4 is its
       // sh_type.
       set32(b, le32(b, 32) + index * kSectionHeaderBytes + 4, kPackedRelocationTable);
     },
     "bit-packed"},
    {"relocation entries of 12 bytes",
     [](Bytes& b, const Module& m) {
       const SectionHeader& rel = test::first_section_of_type(m, kRelocationTable);
       const auto index = static_cast<uint32_t>(&rel - m.sections.data());
       // +36 is sh_entsize, set to 12 instead of 8.
       set32(b, le32(b, 32) + index * kSectionHeaderBytes + 36, 12);
     },
     "8-byte entries"},
    {"a GP-relative relocation",
     [](Bytes& b, const Module& m) { set32(b, relocation_entries(m)[0] + 4, kRelocGpRel16); },
     "R_MIPS_GPREL16 at"},
    {"a relocation of an unknown type",
     [](Bytes& b, const Module& m) { set32(b, relocation_entries(m)[0] + 4, 37); }, "type 37 at"},
    {"a relocation past the loaded bytes",
     [](Bytes& b, const Module& m) { set32(b, relocation_entries(m)[0], m.segments[0].file_bytes); },
     "outside the loaded bytes of segment 0"},
    {"a relocation in a segment the module lacks",
     [](Bytes& b, const Module& m) { set32(b, relocation_entries(m)[0] + 4, kReloc32 | 1u << 8); },
     "names segment 1 of a module with 1"},
    {"a HI16 with no LO16 after it",
     [](Bytes& b, const Module& m) {
       const std::size_t hi = first_relocation_of(m, kRelocHi16);
       // The entry right after the first HI16 becomes a word relocation, so that HI16 has no LO16
       // after it.
       set32(b, relocation_entries(m)[hi + 1] + 4, kReloc32);
     },
     "no R_MIPS_LO16 follows it"},
    {"a name with no NUL",
     [](Bytes& b, const Module& m) {
       // All 28 name bytes, which start 4 bytes into the record, become 'n', leaving no
       // terminator.
       for (uint32_t i = 0; i < 28; ++i) b[file_at(m, m.record_address) + 4 + i] = 'n';
     },
     "no NUL in its 28 bytes"},
    {"an import table outside the file",
     [](Bytes& b, const Module& m) { set32(b, file_at(m, m.record_address) + 48, 0x00100000); },
     "import table at 0x"},
    {"an import table ending before it starts",
     [](Bytes& b, const Module& m) { set32(b, file_at(m, m.record_address) + 48, m.record.stub_top - 4); },
     "before it starts"},
    {"an import's NID table outside the file",
     [](Bytes& b, const Module& m) { set32(b, file_at(m, m.imports[0].entry_address) + 12, 0x7FFFFFF0); },
     "the NID table"},
    {"an import's stub table outside the file",
     [](Bytes& b, const Module& m) { set32(b, file_at(m, m.imports[0].entry_address) + 16, 0xFFFFFFF8); },
     "the stub table"},
    {"an import's library name outside the file",
     [](Bytes& b, const Module& m) { set32(b, file_at(m, m.imports[0].entry_address), 0x00800000); },
     "the library name at"},
    {"an import entry of no words",
     [](Bytes& b, const Module& m) { b[file_at(m, m.imports[0].entry_address) + 8] = 0; },
     "shorter than an import entry"},
    {"an export entry of no words",
     [](Bytes& b, const Module& m) { b[file_at(m, m.exports[0].entry_address) + 8] = 0; },
     "shorter than an export entry"},
    {"an export table past its entries",
     [](Bytes& b, const Module& m) { b[file_at(m, m.exports[0].entry_address) + 8] = 200; },
     "runs past the end of the export table"},
};

class MalformedModule : public testing::TestWithParam<Malformed> {};

// Reads the good file for its offsets, plants one fault in a copy and reads that; it must be
// refused, with the expected words in a message of one line.
TEST_P(MalformedModule, IsRefusedWithOneLineNamingTheFault) {
  const Bytes good = file_bytes(kTinyModule);
  const Module module = read_ok(good);
  Bytes bad = good;
  GetParam().plant(bad, module);
  const tizo::Result<Module> result = read_module(bad);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error.find(GetParam().error), std::string::npos) << result.error;
  EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(Planted, MalformedModule, testing::ValuesIn(kMalformed),
                         test::case_name<Malformed>);

// Every prefix of a module is refused or read, never read past its end.
TEST(ModuleReader, EveryTruncationIsRefused) {
  const Bytes good = file_bytes(kTinyModule);
  for (std::size_t size = 0; size < good.size(); ++size) {
    // A fresh vector of exactly size bytes, so any read past the prefix falls outside its
    // allocation, which the sanitizer builds catch.
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    const tizo::Result<Module> result = read_module(cut);
    // The section headers come last, so no prefix holds a whole module.
    EXPECT_FALSE(result.ok()) << size << " bytes read as a module";
  }
}

TEST(ModuleReader, TakesRelocationsFromAProgramHeaderAsTheConsoleDoes) {
  // The same entries behind a 0x700000A0 program header right after the load
  // segment, and no section headers: the other form the loader takes.
  const Bytes good = file_bytes(kTinyModule);
  const Module sections_form = read_ok(good);
  Bytes table;
  // The bytes of every relocation section, in order, become one table.
  for (const SectionHeader& section : sections_form.sections) {
    if (section.type == kRelocationTable) {
      table.insert(table.end(), good.begin() + section.offset,
                   good.begin() + section.offset + section.bytes);
    }
  }
  // The ELF header, everything up to 0x60 and the segment's file bytes are kept, with everything
  // after dropped.
  Bytes file(good.begin(), good.begin() + 0x60 + sections_form.segments[0].file_bytes);
  // The table starts straight after the segment's bytes.
  const auto table_offset = static_cast<uint32_t>(file.size());
  file.insert(file.end(), table.begin(), table.end());
  // The load segment's header and the table's, moved after the table.
  const auto headers = static_cast<uint32_t>(file.size());
  // The load segment's 32-byte program header, copied from offset 52, is followed by a zeroed one
  // for the table.
  file.insert(file.end(), good.begin() + 52, good.begin() + 52 + 32);
  file.resize(file.size() + 32, 0);
  // In the second header, p_type at +0 is the relocation type, p_offset at +4 is the table's place
  // and p_filesz at +16 is its length.
  put32(file, headers + 32, kRelocationTable);
  put32(file, headers + 32 + 4, table_offset);
  put32(file, headers + 32 + 16, static_cast<uint32_t>(table.size()));
  // e_phoff at 28 points to the moved headers and e_phnum at 44 counts two; e_shoff, e_shnum and
  // e_shstrndx become 0, so no sections remain.
  put32(file, 28, headers);
  put16(file, 44, 2);
  put32(file, 32, 0);
  put16(file, 48, 0);
  put16(file, 50, 0);
  const Module header_form = read_ok(file);
  EXPECT_TRUE(header_form.relocations_from_program_header);
  EXPECT_TRUE(header_form.sections.empty());
  // Both forms must give the same entries in the same order, with the same offsets and types.
  ASSERT_EQ(header_form.relocations.size(), sections_form.relocations.size());
  for (std::size_t i = 0; i < header_form.relocations.size(); ++i) {
    EXPECT_EQ(header_form.relocations[i].offset, sections_form.relocations[i].offset);
    EXPECT_EQ(header_form.relocations[i].type, sections_form.relocations[i].type);
  }
}

}  // namespace
}  // namespace tizo::prx
