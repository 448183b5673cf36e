/*
 * Builds the text of describe_module from a parsed Module: one formatted line per fact, with
 * indented lines listing each exported and imported NID. Each line goes through a fixed 512-byte
 * printf buffer. NIDs are named from the system library's three known NIDs or from the list of
 * platform calls in platform/imports.h, and any other NID gets a fixed placeholder. The sizes line
 * derives data and bss from segment and section totals.
 */
#include "hostio/prx/module_inspect.h"

#include <elf.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "hostio/prx/elf_file.h"
#include "platform/imports.h"

namespace tizo::prx {

namespace {

// The format attribute lets the compiler check each call's arguments against its pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char line[512];
  va_list args;
  va_start(args, pattern);
  // Output past 511 characters is cut off; vsnprintf still ends the buffer with a NUL.
  std::vsnprintf(line, sizeof line, pattern, args);
  va_end(args);
  return line;
}

// "1 function", "2 functions".
std::string counted(std::size_t count, const char* noun) {
  // Zero takes the plural too: "0 functions".
  return with_commas(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string nid_name(const std::string& library, uint32_t nid) {
  // An empty library name is the system library, whose three NIDs are recognised before the list
  // is searched.
  if (library.empty()) {
    if (nid == module_file::kNidModuleStart) return "module_start";
    if (nid == module_file::kNidModuleStop) return "module_stop";
    if (nid == module_file::kNidModuleInfo) return "module_info";
  }
  for (const auto& import : platform_imports::kImports) {
    if (import.library == library && import.nid == nid) return std::string(import.function);
  }
  return "(not a name this project knows)";
}

}  // namespace

std::string describe_module(const Module& module) {
  std::string out;
  const auto& record = module.record;
  // The ELF type is printed as the fixed text 0xFFA0, not read from the module.
  out += format("file        %s bytes, ELF type 0xFFA0, flags 0x%08X, entry 0x%08X\n",
                with_commas(module.file.size()).c_str(), module.elf_flags, module.entry);
  out += format("record      at 0x%08X: name %s (%zu characters), attribute 0x%04X%s, version %u.%u, gp 0x%08X\n",
                module.record_address, record.name, std::strlen(record.name), record.attribute,
                (record.attribute & module_file::kAttributeKernel) != 0 ? " (kernel)" : "", record.version[1],
                record.version[0], record.gp);
  out += format("            export entries 0x%08X-0x%08X, import entries 0x%08X-0x%08X\n", record.ent_top,
                record.ent_end, record.stub_top, record.stub_end);
  uint32_t file_bytes = 0;
  uint32_t memory_bytes = 0;
  for (std::size_t i = 0; i < module.segments.size(); ++i) {
    const ProgramHeader& s = module.segments[i];
    out += format("segment %zu   at 0x%08X, file offset 0x%08X, %s bytes in the file, %s in memory\n", i, s.vaddr,
                  s.offset, with_commas(s.file_bytes).c_str(), with_commas(s.memory_bytes).c_str());
    file_bytes += s.file_bytes;
    memory_bytes += s.memory_bytes;
  }
  uint32_t text = 0;
  for (const SectionHeader& s : module.sections) {
    // Code is counted from executable sections with file contents, the same sections
    // check_instructions reads.
    if ((s.flags & SHF_EXECINSTR) != 0 && s.type != SHT_NOBITS) text += s.bytes;
  }
  // data is all segments' file bytes less the code, bss the memory bytes beyond the file bytes:
  // segments totalling 0x3000 file and 0x3800 memory bytes with 0x2000 bytes of code give data
  // 0x1000 and bss 0x800.
  out += format("sizes       text %s bytes, data %s bytes, bss %s bytes\n", with_commas(text).c_str(),
                with_commas(file_bytes - text).c_str(), with_commas(memory_bytes - file_bytes).c_str());

  for (const ExportLibrary& library : module.exports) {
    out += format("export      %s (attribute 0x%04X, version %u.%u): %s, %s\n",
                  library.name.empty() ? "system library" : library.name.c_str(), library.attribute,
                  library.version[1], library.version[0], counted(library.function_nids.size(), "function").c_str(),
                  counted(library.variable_nids.size(), "variable").c_str());
    // function_addresses and variable_addresses are read at the same index as their NIDs.
    for (std::size_t i = 0; i < library.function_nids.size(); ++i) {
      out += format("              0x%08X %-32s at 0x%08X\n", library.function_nids[i],
                    nid_name(library.name, library.function_nids[i]).c_str(), library.function_addresses[i]);
    }
    for (std::size_t i = 0; i < library.variable_nids.size(); ++i) {
      out += format("              0x%08X %-32s at 0x%08X (variable)\n", library.variable_nids[i],
                    nid_name(library.name, library.variable_nids[i]).c_str(), library.variable_addresses[i]);
    }
  }
  for (const ImportLibrary& library : module.imports) {
    out += format("import      %s (attribute 0x%04X%s, version %u.%u): %s, stubs at 0x%08X\n",
                  library.name.c_str(), library.attribute,
                  (library.attribute & module_file::kLibraryWeakImport) != 0 ? ", weak" : "", library.version[1],
                  library.version[0], counted(library.nids.size(), "function").c_str(), library.stub_table);
    for (uint32_t nid : library.nids) {
      out += format("              0x%08X %s\n", nid, nid_name(library.name, nid).c_str());
    }
  }
  std::map<uint8_t, std::size_t> counts;
  // Keyed by type number, so types print in numeric order, unlike check_relocations, which orders
  // them by name.
  for (const Relocation& r : module.relocations) ++counts[r.type];
  std::string by_type;
  for (const auto& [type, count] : counts) {
    // The first type follows ": " and the rest ", "; with no relocations by_type stays empty and
    // the line ends after the source.
    by_type += (by_type.empty() ? ": " : ", ") + relocation_name(type) + " " + with_commas(count);
  }
  out += format("relocations %s, from %s%s\n", with_commas(module.relocations.size()).c_str(),
                module.relocations_from_program_header ? "a program header" : "sections", by_type.c_str());
  return out;
}

}  // namespace tizo::prx
