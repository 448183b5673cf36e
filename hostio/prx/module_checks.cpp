/*
 * Runs four checks over a Module already parsed by module_reader and gathers each one's failures
 * as message lines; a check keeps going after a failure, so one run can name several faults. The
 * instruction check classifies each code word with allegrex.h, the import check compares the
 * import tables with the list in platform/imports.h and its SHA-1 NID rule, and the record check
 * compares the module record with the caller's ExpectedRecord. Every check writes its summary even
 * when it fails; check_module runs them in a fixed order and makes each line printable.
 */
#include "hostio/prx/module_checks.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "hostio/prx/allegrex.h"
#include "hostio/prx/elf_file.h"
#include "hostio/prx/nid.h"
#include "platform/imports.h"

namespace tizo::prx {

namespace {

constexpr uint32_t kUnlinkedStub[2] = {0x03E00008, 0x00000000};  // jr ra; nop
// Some loaders find the record by this section name, others through p_paddr;
// check_record_and_exports requires the two to agree.
constexpr char kRecordSection[] = ".rodata.sceModuleInfo";

}  // namespace

CheckReport check_instructions(const Module& module) {
  CheckReport report{"instructions", {}, {}};
  std::size_t words = 0;
  std::string names;
  for (const SectionHeader& section : module.sections) {
    // NOBITS sections have no bytes in the file, so only executable sections with file contents
    // are read.
    if ((section.flags & SHF_EXECINSTR) == 0 || section.type == SHT_NOBITS) continue;
    names += (names.empty() ? "" : ", ") + section.name;
    const auto code = std::span<const uint8_t>(module.file).subspan(section.offset, section.bytes);
    // words counts across all sections; a trailing part-word is not classified but reported after
    // the loop.
    for (uint32_t i = 0; i + 4 <= code.size(); i += 4, ++words) {
      const uint32_t word = le32(code, i);
      const InstructionVerdict verdict = classify_instruction(word);
      if (!verdict.console_has) {
        report.failures.push_back(hex32(section.address + i) + " (" + section.name + "): " + hex32(word) + " is " +
                                  verdict.name + ", " + verdict.why + ", which the console's processor lacks");
      }
    }
    if (section.bytes % 4 != 0) report.failures.push_back(section.name + " is not whole instructions");
  }
  // Also reached when every executable section is empty.
  if (words == 0) report.failures.push_back("the module names no executable section, so its code cannot be found");
  report.summary = with_commas(words) + " words in " + names + ", each one the console's processor has";
  return report;
}

CheckReport check_relocations(const Module& module) {
  CheckReport report{"relocations", {}, {}};
  const auto& relocations = module.relocations;
  std::map<std::string, std::size_t> counts;
  std::size_t shared_runs = 0;
  for (std::size_t i = 0; i < relocations.size(); ++i) {
    const Relocation& r = relocations[i];
    const std::string where = relocation_name(r.type) + " at " + hex32(r.offset);
    ++counts[relocation_name(r.type)];
    // A type the loader does not apply gets no further checks, so it yields exactly one line.
    if (!loader_applies(r.type) || r.type == kRelocNone) {
      report.failures.push_back(where + ": not a type the console's loader applies");
      continue;
    }
    // r.offset is taken relative to the place segment, so the 4 patched bytes must fit in that
    // segment's file bytes; a segment index past the table is reported with the same line.
    if (r.place_segment >= module.segments.size() || r.base_segment >= module.segments.size() ||
        !fits(r.offset, 4, module.segments[r.place_segment].file_bytes)) {
      report.failures.push_back(where + ": outside the loaded bytes of its segment");
    }
    if (r.type == kRelocHi16) {
      // The compiler shares one LO16 among the HI16s of the same address;
      // the loader completes each HI16 of a run with the LO16 after it.
      std::size_t next = i + 1;
      while (next < relocations.size() && relocations[next].type == kRelocHi16) ++next;
      if (next == relocations.size() || relocations[next].type != kRelocLo16) {
        report.failures.push_back(where + ": no R_MIPS_LO16 follows it to complete it");
      } else if (next > i + 1 && (i == 0 || relocations[i - 1].type != kRelocHi16)) {
        // A run is counted once, at its first HI16: for HI16, HI16, LO16 the first sees next = 2 >
        // 1 with no HI16 before it and counts; the second sees next = 2, not > 2, and does not. A
        // lone HI16 before its LO16 is not counted, and each HI16 of an unfinished run reports its
        // own failure.
        ++shared_runs;
      }
    }
  }
  std::string by_type;
  // counts is keyed by name, so the types appear in alphabetical order of their names.
  for (const auto& [name, count] : counts) by_type += (by_type.empty() ? "" : ", ") + name + " " + with_commas(count);
  report.summary = with_commas(relocations.size()) + " (" + by_type +
                   "), each of a type the console's loader applies, inside its segment, each HI16 completed by "
                   "the LO16 after it (" + std::to_string(shared_runs) + " LO16s shared by a run of HI16s)";
  return report;
}

CheckReport check_imports(const Module& module) {
  using platform_imports::kImports;
  using platform_imports::kLibraries;
  CheckReport report{"imports", {}, {}};
  std::size_t calls = 0;
  for (const auto& listed : kImports) {
    // The list itself is checked first: each entry's NID must equal nid_of its function name,
    // whatever the module imports.
    if (nid_of(listed.function) != listed.nid) {
      report.failures.push_back("the list gives " + std::string(listed.function) + " NID " + hex32(listed.nid) +
                                ", the SHA-1 rule " + hex32(nid_of(listed.function)));
    }
  }
  for (const ImportLibrary& library : module.imports) {
    const auto* listed = std::find_if(std::begin(kLibraries), std::end(kLibraries),
                                      [&](const auto& l) { return l.name == library.name; });
    // A library the list does not name gets no further checks.
    if (listed == std::end(kLibraries)) {
      report.failures.push_back("imports library " + library.name + ", which the list does not name");
      continue;
    }
    if (library.attribute != listed->attribute) {
      report.failures.push_back(library.name + ": attribute " + hex32(library.attribute) + ", the list's is " +
                                hex32(listed->attribute));
    }
    std::size_t listed_calls = 0;
    for (const auto& import : kImports) listed_calls += import.library == library.name ? 1 : 0;
    // The list's calls for this library, counted by library name, must equal the module's NID
    // count for it.
    if (library.nids.size() != listed_calls) {
      report.failures.push_back(library.name + ": " + std::to_string(library.nids.size()) + " calls, the list has " +
                                std::to_string(listed_calls));
    }
    for (std::size_t k = 0; k < library.nids.size(); ++k, ++calls) {
      const uint32_t nid = library.nids[k];
      // Each NID must be one of the list's calls of the same library.
      const auto* import = std::find_if(std::begin(kImports), std::end(kImports), [&](const auto& i) {
        return i.library == library.name && i.nid == nid;
      });
      if (import == std::end(kImports)) {
        report.failures.push_back(library.name + ": NID " + hex32(nid) + " is no call of the list");
      }
      // Stubs lie kStubBytes apart from stub_table in NID order, so NID k's stub starts at
      // stub_table + kStubBytes * k; a span shorter than kStubBytes fails like a wrong
      // instruction.
      const auto stub = module.bytes_at(library.stub_table + static_cast<uint32_t>(module_file::kStubBytes * k),
                                        module_file::kStubBytes);
      if (stub.size() != module_file::kStubBytes || le32(stub, 0) != kUnlinkedStub[0] ||
          le32(stub, 4) != kUnlinkedStub[1]) {
        report.failures.push_back(library.name + ": the stub of NID " + hex32(nid) + " is not jr ra; nop");
      }
    }
  }
  // The other direction: every library of the list must be among the module's imports, so the
  // names on both sides match.
  for (const auto& listed : kLibraries) {
    const bool imported = std::any_of(module.imports.begin(), module.imports.end(),
                                      [&](const ImportLibrary& l) { return l.name == listed.name; });
    if (!imported) report.failures.push_back("the list's library " + std::string(listed.name) + " is not imported");
  }
  // calls counts every NID of every listed library the module imports, whether it passed or not.
  report.summary = std::to_string(calls) + " calls from " + std::to_string(module.imports.size()) +
                   " libraries, exactly the list's, each NID the SHA-1 of its name";
  return report;
}

CheckReport check_record_and_exports(const Module& module, const ExpectedRecord& expected) {
  CheckReport report{"record and exports", {}, {}};
  auto fail = [&report](std::string line) { report.failures.push_back(std::move(line)); };
  const auto& record = module.record;
  const std::string name(record.name);
  if (name != expected.name) fail("the record names the module " + name + ", not " + std::string(expected.name));
  if (record.attribute != expected.attribute) {
    fail("the record's attribute is " + hex32(record.attribute) + ", not " + hex32(expected.attribute));
  }
  // version[1] holds the major number and version[0] the minor, here and in the summary.
  if (record.version[1] != expected.version_major || record.version[0] != expected.version_minor) {
    fail("the record's version is " + std::to_string(record.version[1]) + "." + std::to_string(record.version[0]) +
         ", not " + std::to_string(expected.version_major) + "." + std::to_string(expected.version_minor));
  }
  const bool kernel = (record.attribute & module_file::kAttributeKernel) != 0;
  // The kernel bit of the record's attribute must match kRecordKernelBit in the first segment's
  // p_paddr.
  if (kernel != ((module.segments.front().paddr & kRecordKernelBit) != 0)) {
    fail("p_paddr's kernel bit disagrees with the record's attribute");
  }
  const SectionHeader* by_name = nullptr;
  for (const SectionHeader& s : module.sections) {
    // With several sections of that name, the last one is the one compared.
    if (s.name == kRecordSection) by_name = &s;
  }
  if (by_name == nullptr) {
    fail(std::string("no ") + kRecordSection + " section, by which some loaders find the record");
  } else if (by_name->address != module.record_address) {
    fail(std::string(kRecordSection) + " is at " + hex32(by_name->address) + " but p_paddr points to " +
         hex32(module.record_address));
  }
  for (const auto& [top, end, what] : {std::tuple{record.ent_top, record.ent_end, "export"},
                                       std::tuple{record.stub_top, record.stub_end, "import"}}) {
    // For each table the word just before ent_top or stub_top and the word at ent_end or stub_end
    // must both read as zero.
    if (module.word_at(top - 4) != 0u || module.word_at(end) != 0u) {
      fail(std::string("the ") + what + " table has no zero word just before or just after it");
    }
  }

  // The table must hold one library with an empty name, taken as the system library; otherwise
  // none of its entries are checked.
  if (module.exports.size() != 1 || !module.exports[0].name.empty()) {
    fail("the export table holds " + std::to_string(module.exports.size()) + " entries, not the system library alone");
  } else {
    const ExportLibrary& syslib = module.exports[0];
    if (syslib.attribute != module_file::kLibrarySyslib) {
      fail("the system library's attribute is " + hex32(syslib.attribute) + ", not 0x8000");
    }
    // Finds a NID's index in function_nids and returns function_addresses at that same index.
    const auto function_at = [&](uint32_t nid) -> std::optional<uint32_t> {
      for (std::size_t i = 0; i < syslib.function_nids.size(); ++i) {
        if (syslib.function_nids[i] == nid) return syslib.function_addresses[i];
      }
      return std::nullopt;
    };
    const auto start = function_at(module_file::kNidModuleStart);
    const auto stop = function_at(module_file::kNidModuleStop);
    // The count must be exactly 2 and both NIDs present, so an extra function fails even when
    // start and stop are there.
    if (syslib.function_nids.size() != 2 || !start || !stop) {
      fail("the system library does not export exactly module_start and module_stop");
    }
    if (start && *start != module.entry) {
      fail("module_start is exported at " + hex32(*start) + " but the entry point is " + hex32(module.entry));
    }
    // Each function found must lie in an executable section; a missing one was reported above and
    // is skipped here.
    for (const auto& address : {start, stop}) {
      const SectionHeader* section = address ? module.section_at(*address) : nullptr;
      if (address && (section == nullptr || (section->flags & SHF_EXECINSTR) == 0)) {
        fail("an exported function at " + hex32(*address) + " is not in the module's code");
      }
    }
    if (syslib.variable_nids.size() != 1 || syslib.variable_nids[0] != module_file::kNidModuleInfo) {
      fail("the system library does not export exactly module_info");
    } else if (syslib.variable_addresses[0] != module.record_address) {
      fail("module_info is exported at " + hex32(syslib.variable_addresses[0]) + ", the record is at " +
           hex32(module.record_address));
    }
  }
  char version[16];
  std::snprintf(version, sizeof version, "%u.%u", record.version[1], record.version[0]);
  report.summary = "name " + name + ", attribute " + hex32(record.attribute) + ", version " + version +
                   "; exports module_start, module_stop and module_info";
  return report;
}

std::vector<CheckReport> check_module(const Module& module, const ExpectedRecord& expected) {
  std::vector<CheckReport> reports = {check_instructions(module), check_relocations(module), check_imports(module),
                                      check_record_and_exports(module, expected)};
  // Lines may name what the file names: each stays one printable line.
  for (CheckReport& report : reports) {
    // The messages are composed from raw names and escaped once here, after all checks have run.
    report.summary = printable(report.summary);
    for (std::string& failure : report.failures) failure = printable(failure);
  }
  return reports;
}

}  // namespace tizo::prx
