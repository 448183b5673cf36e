// The checks tizo.prx must pass, each shown to fail on the built module with
// one fault planted: a word the console's processor lacks, a relocation its
// loader would not apply or not complete, an import outside the list, a
// record or export table that says something else.
#include <gtest/gtest.h>

#include <elf.h>

#include <functional>

#include "hostio/prx/elf_file.h"
#include "hostio/prx/module_checks.h"
#include "plugin/module_entry.h"
#include "tests/prx/prx_files.h"

namespace tizo::prx {
namespace {

using test::kBuiltModule;
using tizo::test::file_bytes;
using test::read_ok;

// The record tizo.prx must carry, from the constants in plugin/module_entry.h; check_module and
// check_record_and_exports compare the module against it.
const ExpectedRecord kTizo{kModuleName, kModuleAttribute, kModuleVersionMajor, kModuleVersionMinor};

// Reads the built file again on each call, so every planted case starts from an unaltered module
// and no fault carries into the next.
Module built() { return read_ok(file_bytes(kBuiltModule)); }

// Every failure line of a report, each ending in a newline, for searching and for the test's
// message.
std::string joined(const CheckReport& report) {
  std::string all;
  for (const auto& failure : report.failures) all += failure + "\n";
  return all;
}

// check_module yields one report per check, and all must be empty on the unaltered module, so each
// planted fault below is the only cause of its failure.
TEST(ModuleChecks, TheBuiltModulePassesEveryCheck) {
  for (const CheckReport& report : check_module(built(), kTizo)) {
    EXPECT_TRUE(report.failures.empty()) << report.name << ":\n" << joined(report);
  }
}

// A word the console lacks, planted into the code; the check names it and
// where it is.
TEST(ModuleChecks, InstructionsFailOnAPlantedWordTheConsoleLacks) {
  const struct {
    uint32_t word;
    const char* named;
  } planted[] = {{0x00000034, "teq"},   {0xDC000000, "ld"},   {0xD4000000, "ldc1"},
                 {0x46200000, "double"}, {0x00000038, "dsll"}, {0x70000002, "special2"}};
  for (const auto& p : planted) {
    Module module = built();
    const SectionHeader& text = test::first_section_of_type(module, SHT_PROGBITS);  // .text comes first
    ASSERT_EQ(text.name, ".text");
    // The division binds before the mask, so this is the middle of .text rounded down to a word
    // boundary: 0x1A6 bytes give 0xD3 & ~3 = 0xD0.
    const uint32_t at = text.bytes / 2 & ~3u;
    std::vector<uint8_t> word(4);
    put32(word, 0, p.word);
    // The word overwrites the file bytes at .text's file offset plus that distance.
    std::copy(word.begin(), word.end(), module.file.begin() + text.offset + at);
    const CheckReport report = check_instructions(module);
    // Exactly one failure: the check names the planted word alone, and the rest of the code still
    // passes.
    ASSERT_EQ(report.failures.size(), 1u) << hex32(p.word);
    // The failure must give the word's link address, the section's address plus the same distance,
    // followed by the section's name.
    EXPECT_NE(report.failures[0].find(hex32(text.address + at) + " (.text)"), std::string::npos) << report.failures[0];
    EXPECT_NE(report.failures[0].find(p.named), std::string::npos) << report.failures[0];
  }
}

// Both HI16 cases expect the failure that a HI16 lacks its LO16: one leaves the HI16 last, the
// other puts a word relocation right after it.
TEST(ModuleChecks, RelocationsFailOnEachPlantedFault) {
  const struct {
    const char* what;
    std::function<void(std::vector<Relocation>&, const Module&)> plant;
    const char* failure;
  } planted[] = {
      {"a HI16 last", [](auto& r, const Module&) { r.push_back({0, kRelocHi16, 0, 0}); }, "no R_MIPS_LO16 follows"},
      {"a HI16 before a word relocation",
       [](auto& r, const Module&) { r.insert(r.begin(), {{0, kRelocHi16, 0, 0}, {0, kReloc32, 0, 0}}); },
       "no R_MIPS_LO16 follows"},
      {"a GP-relative one", [](auto& r, const Module&) { r.front().type = kRelocGpRel16; }, "not a type"},
      {"one past the loaded bytes",
       [](auto& r, const Module& m) { r.front().offset = m.segments[0].file_bytes; }, "outside the loaded bytes"},
      {"one in a second segment", [](auto& r, const Module&) { r.front().place_segment = 1; }, "outside the loaded"},
  };
  for (const auto& p : planted) {
    Module module = built();
    // The plants change only the parsed relocation list, not the file bytes, so check_relocations
    // is tried on the list as read.
    p.plant(module.relocations, module);
    const CheckReport report = check_relocations(module);
    ASSERT_EQ(report.failures.size(), 1u) << p.what << ":\n" << joined(report);
    EXPECT_NE(report.failures[0].find(p.failure), std::string::npos) << p.what << ": " << report.failures[0];
  }
}

TEST(ModuleChecks, ImportsFailOnEachPlantedFault) {
  const struct {
    const char* what;
    std::function<void(Module&)> plant;
    const char* failure;
  } planted[] = {
      {"a NID off by one", [](Module& m) { m.imports[0].nids[2] += 1; }, "is no call of the list"},
      {"a library the list lacks", [](Module& m) { m.imports[3].name = "UtilsForUser"; },
       "which the list does not name"},
      {"a library that is not weak", [](Module& m) { m.imports.back().attribute &= ~module_file::kLibraryWeakImport; },
       "the list's is"},
      {"a call too few", [](Module& m) { m.imports[0].nids.pop_back(); }, "calls, the list has"},
      {"a stub already linked",
       [](Module& m) {
         // The stub table's link address plus the segment's file offset gives its place in the
         // file; filling its first four bytes with 0x4C replaces the unlinked first word.
         const auto at = m.segments[0].offset + m.imports[1].stub_table;
         std::fill(m.file.begin() + at, m.file.begin() + at + 4, uint8_t{0x4C});
       },
       "is not jr ra; nop"},
  };
  for (const auto& p : planted) {
    Module module = built();
    p.plant(module);
    const CheckReport report = check_imports(module);
    // Unlike the relocation cases, more than one failure line may result, as long as one of them
    // holds the expected text.
    ASSERT_FALSE(report.failures.empty()) << p.what;
    EXPECT_NE(joined(report).find(p.failure), std::string::npos) << p.what << ":\n" << joined(report);
  }
}

TEST(ModuleChecks, RecordAndExportsFailOnEachPlantedFault) {
  const struct {
    const char* what;
    std::function<void(Module&)> plant;
    const char* failure;
  } planted[] = {
      {"another name", [](Module& m) { m.record.name[1] = 'T'; }, "names the module \"Tizo\""},
      {"a user module", [](Module& m) { m.record.attribute = 0; }, "attribute is 0x00000000"},
      {"version 1.0", [](Module& m) { m.record.version[0] = 0; }, "version is 1.0"},
      {"p_paddr without the kernel bit", [](Module& m) { m.segments[0].paddr &= ~kRecordKernelBit; },
       "kernel bit"},
      {"module_start elsewhere than the entry", [](Module& m) { m.entry += 4; }, "but the entry point is"},
      {"no module_stop", [](Module& m) { m.exports[0].function_nids[1] = 0x12345678; },
       "exactly module_start and module_stop"},
      {"module_info elsewhere than the record", [](Module& m) { m.exports[0].variable_addresses[0] += 16; },
       "the record is at"},
      {"a second export library", [](Module& m) { m.exports.push_back(m.exports[0]); }, "not the system library"},
      {"no zero word before the imports",
       [](Module& m) { m.file[m.segments[0].offset + m.record.stub_top - 4] = 1; }, "no zero word"},
      {"the record's section elsewhere",
       [](Module& m) {
         // Moving the record's section by 16 bytes while the segment's p_paddr stays put makes the
         // two disagree.
         for (SectionHeader& s : m.sections) {
           if (s.name == ".rodata.sceModuleInfo") s.address += 16;
         }
       },
       "but p_paddr points to"},
  };
  for (const auto& p : planted) {
    Module module = built();
    p.plant(module);
    // kTizo supplies the expected name, attribute and version that the planted record faults
    // differ from.
    const CheckReport report = check_record_and_exports(module, kTizo);
    ASSERT_FALSE(report.failures.empty()) << p.what;
    EXPECT_NE(joined(report).find(p.failure), std::string::npos) << p.what << ":\n" << joined(report);
  }
}

}  // namespace
}  // namespace tizo::prx
