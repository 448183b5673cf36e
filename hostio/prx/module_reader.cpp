/*
 * Parses a console module file into a Module and checks each part against what the console's
 * loader accepts before keeping it. read_module hands the bytes to read_into, which reads the ELF
 * header and both header tables and copies the file. It then runs the steps in a fixed order: load
 * segments (and a relocation table right after them), relocation sections, the relocation check,
 * the module record, then the export and import tables the record points to. Each step fills
 * Module fields that later steps read, and the first failure stops the chain and becomes one
 * printable error. Later lookups go through bytes_at, which resolves link addresses only within a
 * segment's file bytes.
 */
#include "hostio/prx/module_reader.h"

#include <elf.h>

#include <algorithm>
#include <functional>

#include "hostio/prx/elf_file.h"

namespace tizo::prx {

// True for exactly the six types listed. GPREL16, PC16 and any unnamed type give false, which
// check_relocations turns into an error.
bool loader_applies(uint8_t type) {
  switch (type) {
    case kRelocNone:
    case kReloc16:
    case kReloc32:
    case kReloc26:
    case kRelocHi16:
    case kRelocLo16:
      return true;
    default:
      return false;
  }
}

// Each named type maps to its R_MIPS_ name for messages; any other value, say 3, comes back as
// "type 3".
std::string relocation_name(uint8_t type) {
  switch (type) {
    case kRelocNone: return "R_MIPS_NONE";
    case kReloc16: return "R_MIPS_16";
    case kReloc32: return "R_MIPS_32";
    case kReloc26: return "R_MIPS_26";
    case kRelocHi16: return "R_MIPS_HI16";
    case kRelocLo16: return "R_MIPS_LO16";
    case kRelocGpRel16: return "R_MIPS_GPREL16";
    case kRelocPc16: return "R_MIPS_PC16";
    default: return "type " + std::to_string(type);
  }
}

// Tries the segments in order and takes the first whose file bytes hold all count bytes from
// address, then maps the address to a file position as segment.offset plus its distance from
// vaddr. Example: a segment at vaddr 0 with offset 0x60 and 0x1000 file bytes gives
// bytes_at(0x400, 4) the file bytes 0x460 to 0x463. Bytes past file_bytes but within memory_bytes
// are not in the file, so they come back empty too.
std::span<const uint8_t> Module::bytes_at(uint32_t address, uint32_t count) const {
  for (const ProgramHeader& segment : segments) {
    if (address >= segment.vaddr && fits(address - segment.vaddr, count, segment.file_bytes)) {
      return std::span<const uint8_t>(file).subspan(segment.offset + (address - segment.vaddr), count);
    }
  }
  return {};
}

// nullopt when the four bytes are not all in one segment's file bytes; otherwise the little-endian
// word.
std::optional<uint32_t> Module::word_at(uint32_t address) const {
  const auto bytes = bytes_at(address, 4);
  if (bytes.size() != 4) return std::nullopt;
  return le32(bytes, 0);
}

// Only allocated sections count, and the first match in header order wins. Comparing address -
// section.address with the size, rather than adding the size to the start, keeps the test from
// wrapping near 2^32.
const SectionHeader* Module::section_at(uint32_t address) const {
  for (const SectionHeader& section : sections) {
    if ((section.flags & SHF_ALLOC) != 0 && address >= section.address &&
        address - section.address < section.bytes) {
      return &section;
    }
  }
  return nullptr;
}

namespace {

// One Elf32_Rel entry: the place word, then the info word.
constexpr uint32_t kRelocationBytes = 8;
// Longest string read_string accepts, counting its NUL: 255 characters plus the terminator.
constexpr uint32_t kMaxNameBytes = 256;

std::string at(uint32_t address) { return " at " + hex32(address); }

// The entries of one relocation table, appended to out.
tizo::Result<void> read_relocations(const Module& module, uint32_t offset, uint32_t bytes,
                                    std::vector<Relocation>& out) {
  if (bytes % kRelocationBytes != 0) {
    return tizo::failure<void>("relocation table" + at(offset) + " of " + std::to_string(bytes) +
                               " bytes is not whole entries");
  }
  const std::span<const uint8_t> file(module.file);
  for (uint32_t i = 0; i < bytes; i += kRelocationBytes) {
    // The info word packs the type in bits 0-7, the segment holding the place in bits 8-15 and the
    // segment whose start is added in bits 16-23. For example, info 0x00010005 is an HI16 placed
    // in segment 0 and based on segment 1. Bits 24-31 are not read.
    const uint32_t info = le32(file, offset + i + 4);
    Relocation r;
    r.offset = le32(file, offset + i);
    r.type = static_cast<uint8_t>(info);
    r.place_segment = static_cast<uint8_t>(info >> 8);
    r.base_segment = static_cast<uint8_t>(info >> 16);
    out.push_back(r);
  }
  return tizo::success();
}

// Walks module.relocations in the order they were read, which matters because HI16 entries are
// judged by the entries after them. NONE entries only need a known type. Every other entry must
// name existing segments, have four bytes inside its place segment's file bytes and be
// word-aligned unless it is R_MIPS_16.
tizo::Result<void> check_relocations(const Module& module) {
  const auto& relocations = module.relocations;
  for (std::size_t i = 0; i < relocations.size(); ++i) {
    const Relocation& r = relocations[i];
    const std::string where = "relocation " + std::to_string(i) + " (" + relocation_name(r.type) + at(r.offset) + ")";
    if (!loader_applies(r.type)) {
      return tizo::failure<void>(where + ": the console's loader does not apply this type");
    }
    // NONE patches nothing, so its segments and offset are not checked.
    if (r.type == kRelocNone) continue;
    if (r.place_segment >= module.segments.size() || r.base_segment >= module.segments.size()) {
      return tizo::failure<void>(where + ": names segment " +
                                 std::to_string(std::max(r.place_segment, r.base_segment)) + " of a module with " +
                                 std::to_string(module.segments.size()));
    }
    // Even R_MIPS_16 must have four file bytes here, and the offset is measured from the place
    // segment's start, not a link address.
    if (!fits(r.offset, 4, module.segments[r.place_segment].file_bytes)) {
      return tizo::failure<void>(where + ": the place lies outside the loaded bytes of segment " +
                                 std::to_string(r.place_segment));
    }
    if (r.offset % 4 != 0 && r.type != kReloc16) {
      return tizo::failure<void>(where + ": the place is not word-aligned");
    }
    // Example: HI16, HI16, LO16 passes for both HI16s; HI16 then R_MIPS_32 fails, as does an HI16
    // run at the end of the list. Each HI16 of a run rescans forward to the same LO16.
    if (r.type == kRelocHi16) {
      // The console's loader pairs a run of HI16s with the first entry after
      // it, which must be the LO16 that completes their address.
      std::size_t next = i + 1;
      while (next < relocations.size() && relocations[next].type == kRelocHi16) ++next;
      if (next == relocations.size() || relocations[next].type != kRelocLo16) {
        return tizo::failure<void>(where + ": no R_MIPS_LO16 follows it");
      }
    }
  }
  return tizo::success();
}

// Reads one byte at a time, so each byte must lie in some segment's file bytes; at the NUL it
// copies the bytes before it into out. A NUL at the address itself yields an empty string, and 256
// bytes without a NUL fail.
tizo::Result<void> read_string(const Module& module, uint32_t address, const std::string& what, std::string& out) {
  for (uint32_t length = 0; length < kMaxNameBytes; ++length) {
    const auto byte = module.bytes_at(address + length, 1);
    if (byte.empty()) {
      return tizo::failure<void>(what + " at " + hex32(address) + " lies outside the module's loaded bytes");
    }
    if (byte[0] == 0) {
      const auto text = module.bytes_at(address, length);
      out.assign(reinterpret_cast<const char*>(text.data()), text.size());
      return tizo::success();
    }
  }
  return tizo::failure<void>(what + " at " + hex32(address) + " is not a string of fewer than 256 bytes");
}

// Fills out only when all count * 4 bytes lie in one segment's file bytes. The comparison is done
// in std::size_t, so where that type is wider than 32 bits a count whose byte size wraps in
// uint32_t cannot match. A count of 0 succeeds with an empty out.
tizo::Result<void> read_words(const Module& module, uint32_t address, uint32_t count, const std::string& what,
                              std::vector<uint32_t>& out) {
  const auto bytes = module.bytes_at(address, count * 4);
  if (bytes.size() != std::size_t{count} * 4) {
    return tizo::failure<void>(what + " (" + std::to_string(count) + " words" + at(address) +
                               ") lies outside the module's loaded bytes");
  }
  out.resize(count);
  for (uint32_t i = 0; i < count; ++i) out[i] = le32(bytes, 4 * i);
  return tizo::success();
}

// An entry as both kinds have it: its library, its counts, and the table
// words after them.
struct Entry {
  // Filled from the entry's first eight bytes and its name string; entry_address is the link
  // address of the entry itself.
  LibraryInfo library;
  // The count byte at entry offset 9.
  uint8_t variables = 0;
  // The count halfword at entry offset 10.
  uint16_t functions = 0;
  // Words at entry offsets 12 and 16; the second stays 0 when entry_words is at most 4.
  uint32_t tables[2] = {0, 0};  // exports: NIDs and addresses; imports: NIDs, stubs
};

// Reads the entries between top and end, each as many words long as it says
// and at least entry_words, and hands each to take.
using TakeEntry = std::function<tizo::Result<void>(const Entry&, const std::string& where)>;
// First checks that the whole table lies in one segment's file bytes, then walks it. Each entry's
// fixed fields come from its first entry_words words, and its length byte (offset 8, in words)
// must be at least entry_words. The cursor advances by that length, so extra words of a longer
// entry are skipped. Example: an entry at 0x1000 with length 5 moves the cursor to 0x1014. A name
// word of 0 leaves the library name empty.
tizo::Result<void> read_entries(const Module& module, uint32_t top, uint32_t end, const std::string& what,
                                uint8_t entry_words, const TakeEntry& take) {
  if (end < top) return tizo::failure<void>(what + " table ends" + at(end) + ", before it starts" + at(top));
  if (module.bytes_at(top, end - top).size() != end - top) {
    return tizo::failure<void>(what + " table" + at(top) + " lies outside the module's loaded bytes");
  }
  const uint32_t entry_bytes = entry_words * 4u;
  for (uint32_t cursor = top; cursor < end;) {
    const std::string where = what + " entry" + at(cursor);
    const auto bytes = module.bytes_at(cursor, entry_bytes);
    // The end - cursor test catches an entry whose bytes are loaded but which starts less than
    // entry_bytes before the table's end.
    if (bytes.size() != entry_bytes || end - cursor < entry_bytes) {
      return tizo::failure<void>(where + " runs past the end of the " + what + " table");
    }
    Entry entry;
    entry.library.entry_address = cursor;
    const uint32_t name = le32(bytes, 0);
    entry.library.version[0] = bytes[4];
    entry.library.version[1] = bytes[5];
    entry.library.attribute = le16(bytes, 6);
    const uint8_t length = bytes[8];
    entry.variables = bytes[9];
    entry.functions = le16(bytes, 10);
    entry.tables[0] = le32(bytes, 12);
    entry.tables[1] = entry_words > 4 ? le32(bytes, 16) : 0;
    if (length < entry_words) {
      return tizo::failure<void>(where + " is " + std::to_string(length) + " words long, shorter than an " + what +
                                 " entry");
    }
    if (end - cursor < length * 4u) return tizo::failure<void>(where + " runs past the end of the " + what + " table");
    if (name != 0) {
      if (auto error = read_string(module, name, where + ": the library name", entry.library.name); !error.ok()) {
        return error;
      }
    }
    if (auto error = take(entry, where); !error.ok()) return error;
    cursor += length * 4u;
  }
  return tizo::success();
}

// The table at tables[0] holds count NIDs, functions first, then count addresses in the same
// order. Example: 2 functions and 1 variable read 6 words, split as function NIDs 0-1, variable
// NID 2, function addresses 3-4 and variable address 5.
tizo::Result<void> take_export(Module& module, const Entry& entry, const std::string& where) {
  std::vector<uint32_t> words;
  const uint32_t functions = entry.functions;
  const uint32_t count = functions + entry.variables;
  if (auto error = read_words(module, entry.tables[0], 2 * count, where + ": the NID and address table", words);
      !error.ok()) {
    return error;
  }
  ExportLibrary library;
  static_cast<LibraryInfo&>(library) = entry.library;
  library.function_nids.assign(words.begin(), words.begin() + functions);
  library.variable_nids.assign(words.begin() + functions, words.begin() + count);
  library.function_addresses.assign(words.begin() + count, words.begin() + count + functions);
  library.variable_addresses.assign(words.begin() + count + functions, words.end());
  module.exports.push_back(std::move(library));
  return tizo::success();
}

// An import must name its library. The NIDs come from nid_table, one per function. The stub table
// is read only to show that every function's stub lies in loaded bytes, and its words are then
// dropped.
tizo::Result<void> take_import(Module& module, const Entry& entry, const std::string& where) {
  if (entry.library.name.empty()) return tizo::failure<void>(where + " names no library");
  ImportLibrary library;
  static_cast<LibraryInfo&>(library) = entry.library;
  library.nid_table = entry.tables[0];
  library.stub_table = entry.tables[1];
  if (auto error = read_words(module, library.nid_table, entry.functions, where + ": the NID table", library.nids);
      !error.ok()) {
    return error;
  }
  std::vector<uint32_t> stubs;
  const uint32_t stub_words = module_file::kStubBytes / 4 * entry.functions;
  if (auto error = read_words(module, library.stub_table, stub_words, where + ": the stub table", stubs); !error.ok()) {
    return error;
  }
  module.imports.push_back(std::move(library));
  return tizo::success();
}

// Needs module.record from read_record, whose ent_top and ent_end bound the table.
tizo::Result<void> read_exports(Module& module) {
  return read_entries(module, module.record.ent_top, module.record.ent_end, "export", module_file::kExportEntryWords,
                      [&module](const Entry& entry, const std::string& where) {
                        return take_export(module, entry, where);
                      });
}

// Needs module.record from read_record, whose stub_top and stub_end bound the table.
tizo::Result<void> read_imports(Module& module) {
  return read_entries(module, module.record.stub_top, module.record.stub_end, "import",
                      module_file::kImportEntryWords, [&module](const Entry& entry, const std::string& where) {
                        return take_import(module, entry, where);
                      });
}

// Finds the 52-byte record through the first load segment's p_paddr, whose low 29 bits give a file
// offset that must fall in that segment's file bytes. Example: p_paddr 0x80000460 with offset 0x60
// and vaddr 0 gives record offset 0x460 and record_address 0x400, with the top bits, kernel bit
// included, masked away. Relies on read_segments having left at least one segment.
tizo::Result<void> read_record(Module& module) {
  const ProgramHeader& first = module.segments.front();
  if (first.paddr == first.vaddr) {
    return tizo::failure<void>(
        "the first load segment's p_paddr equals its p_vaddr, which the console's loader refuses");
  }
  const uint32_t record_offset = first.paddr & kRecordOffsetMask;
  if (record_offset < first.offset || !fits(record_offset - first.offset, 52, first.file_bytes)) {
    return tizo::failure<void>("the module record's offset " + hex32(record_offset) +
                               " (from p_paddr) lies outside the first load segment");
  }
  module.record_address = first.vaddr + (record_offset - first.offset);
  // Layout: attribute at 0, version bytes at 2 and 3, the name field from 4, then gp, ent_top,
  // ent_end, stub_top and stub_end as words at 32 to 48.
  const std::span<const uint8_t> bytes(module.file.data() + record_offset, 52);
  auto& record = module.record;
  record.attribute = le16(bytes, 0);
  record.version[0] = bytes[2];
  record.version[1] = bytes[3];
  bool terminated = false;
  // The whole name field is copied, bytes after the NUL included; the only requirement is that
  // some NUL is present.
  for (std::size_t i = 0; i < sizeof record.name; ++i) {
    record.name[i] = static_cast<char>(bytes[4 + i]);
    terminated = terminated || bytes[4 + i] == 0;
  }
  if (!terminated) return tizo::failure<void>("the module record's name has no NUL in its 28 bytes");
  record.gp = le32(bytes, 32);
  record.ent_top = le32(bytes, 36);
  record.ent_end = le32(bytes, 40);
  record.stub_top = le32(bytes, 44);
  record.stub_end = le32(bytes, 48);
  return tizo::success();
}

// The load segments are the leading run of PT_LOAD headers; a PT_LOAD after any other header ends
// nothing and is ignored. Each segment must have no more file than memory bytes, fit below 2^32
// within the module size limit and not overlap an earlier one. A fourth load header is an error.
tizo::Result<void> read_segments(Module& module, const std::vector<ProgramHeader>& headers) {
  std::size_t i = 0;
  for (; i < headers.size() && headers[i].type == PT_LOAD; ++i) {
    const ProgramHeader& p = headers[i];
    if (i == kMaxLoadSegments) {
      return tizo::failure<void>("more than 3 load segments, which the console's loader refuses");
    }
    if (p.file_bytes > p.memory_bytes) {
      return tizo::failure<void>("load segment " + std::to_string(i) + " has more file bytes than memory bytes");
    }
    if (p.memory_bytes > kMaxModuleBytes || !fits(p.vaddr, p.memory_bytes, uint64_t{1} << 32)) {
      return tizo::failure<void>("load segment " + std::to_string(i) + " of " + std::to_string(p.memory_bytes) +
                                 " bytes" + at(p.vaddr) + " does not fit the console's memory");
    }
    for (const ProgramHeader& other : module.segments) {
      // Half-open ranges: [0, 0x100) and [0x100, 0x200) touch but do not overlap.
      if (p.vaddr < other.vaddr + other.memory_bytes && other.vaddr < p.vaddr + p.memory_bytes) {
        return tizo::failure<void>("load segment " + std::to_string(i) + " overlaps an earlier one");
      }
    }
    module.segments.push_back(p);
  }
  if (module.segments.empty()) return tizo::failure<void>("no load segment before the other program headers");
  // The loader looks for a relocation table only right after the loads.
  if (i < headers.size() && headers[i].type == kPackedRelocationTable) {
    return tizo::failure<void>("relocations in the bit-packed form (0x700000A1), which this reader does not take");
  }
  // Only the header directly after the loads is examined. Setting the flag makes read_sections
  // skip its own search, so relocations never come from both places.
  if (i < headers.size() && headers[i].type == kRelocationTable) {
    module.relocations_from_program_header = true;
    return read_relocations(module, headers[i].offset, headers[i].file_bytes, module.relocations);
  }
  return tizo::success();
}

// Keeps every section header and, when no program-header table was found, reads each relocation
// section whose target section is allocated. Entries are appended in section order, which is the
// order check_relocations uses to pair HI16 with LO16. A bit-packed table fails wherever it
// appears, before its target is looked at.
tizo::Result<void> read_sections(Module& module, const std::vector<SectionHeader>& headers) {
  module.sections = headers;
  if (module.relocations_from_program_header) return tizo::success();
  for (const SectionHeader& s : headers) {
    if (s.type == kPackedRelocationTable) {
      return tizo::failure<void>("section " + s.name +
                                 " holds bit-packed relocations (0x700000A1), which this reader does not take");
    }
    if (s.type != kRelocationTable) continue;
    if (s.info >= headers.size()) {
      return tizo::failure<void>("relocation section " + s.name + " applies to section " + std::to_string(s.info) +
                                 ", which does not exist");
    }
    // As on the console: a table for a section that is not loaded is skipped.
    if ((headers[s.info].flags & SHF_ALLOC) == 0) continue;
    if (s.offset == 0 || s.entry_bytes != kRelocationBytes) {
      return tizo::failure<void>("relocation section " + s.name + " needs a file offset and 8-byte entries");
    }
    if (auto error = read_relocations(module, s.offset, s.bytes, module.relocations); !error.ok()) {
      return tizo::failure<void>("section " + s.name + ": " + error.error);
    }
  }
  return tizo::success();
}

}  // namespace

namespace {

// The size limit is tested only after the ELF header parses, and the file is copied into the
// Module before any segment step because bytes_at reads module.file.
tizo::Result<void> read_into(Module& module, std::span<const uint8_t> file) {
  const tizo::Result<ElfHeader> read_header = read_elf_header(file);
  if (!read_header.ok()) return tizo::failure<void>(read_header.error);
  const ElfHeader& header = *read_header.value;
  if (file.size() > kMaxModuleBytes) {
    return tizo::failure<void>("a file of " + std::to_string(file.size()) + " bytes, larger than the console's memory");
  }
  if (header.type != kElfTypeModule) {
    return tizo::failure<void>("ELF type " + hex32(header.type) + " is not a relocatable console module (0xFFA0)");
  }
  const tizo::Result<std::vector<ProgramHeader>> programs = read_program_headers(file, header);
  if (!programs.ok()) return tizo::failure<void>(programs.error);
  const tizo::Result<std::vector<SectionHeader>> sections = read_section_headers(file, header);
  if (!sections.ok()) return tizo::failure<void>(sections.error);
  module.file.assign(file.begin(), file.end());
  module.elf_flags = header.flags;
  module.entry = header.entry;
  // The order is required: read_sections tests the flag read_segments sets, check_relocations
  // needs segments and relocations, read_record needs a first segment, and the table readers need
  // the record. A failure leaves the Module partly filled.
  if (auto error = read_segments(module, *programs.value); !error.ok()) return error;
  if (auto error = read_sections(module, *sections.value); !error.ok()) return error;
  if (auto error = check_relocations(module); !error.ok()) return error;
  if (auto error = read_record(module); !error.ok()) return error;
  if (auto error = read_exports(module); !error.ok()) return error;
  return read_imports(module);
}

}  // namespace

// On success the Module owns a copy of the input bytes, so the span need not outlive the call; on
// failure the partly filled Module is discarded.
tizo::Result<Module> read_module(std::span<const uint8_t> file) {
  Module module;
  // Messages may name what the file names: one printable line, whatever it holds.
  if (const tizo::Result<void> read = read_into(module, file); !read.ok()) {
    return tizo::failure<Module>(printable(read.error));
  }
  return tizo::success(std::move(module));
}

}  // namespace tizo::prx
