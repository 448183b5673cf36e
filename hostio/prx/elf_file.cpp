/*
 * Reads a 32-bit little-endian MIPS ELF module from memory: file loading with a size cap, text
 * helpers for messages, and parsing of the ELF header, program headers and section headers.
 * read_elf_header() comes first and checks that each header table lies inside the file, so the
 * readers that follow index entries at offsets already checked. read_section_headers() validates
 * every section, then resolves names in a second pass through the name table. Each failure is
 * returned as a message naming the offending field and value.
 */
#include "hostio/prx/elf_file.h"

#include <elf.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tizo::prx {

// Fixed-width uppercase hex; e.g. 4096 gives "0x00001000".
std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

tizo::Result<std::vector<uint8_t>> read_file_bytes(const std::string& path) {
  std::error_code error;
  // The size is taken before opening, so an oversized file is refused without allocating or
  // reading.
  const auto size = std::filesystem::file_size(path, error);
  if (error) return tizo::failure<std::vector<uint8_t>>(error.message());
  if (size > kMaxFileBytes) {
    return tizo::failure<std::vector<uint8_t>>(std::to_string(size) + " bytes, too large for a module");
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  // A short read, e.g. from a file that shrank after its size was taken, fails the stream and is
  // reported.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return tizo::failure<std::vector<uint8_t>>("cannot be read");
  }
  return tizo::success(std::move(bytes));
}

// A comma goes before each digit that has a multiple of three digits after it; e.g. 1234567 gets
// commas before indices 1 and 4, giving 1,234,567.
std::string with_commas(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Printable ASCII passes through and every other byte becomes \xNN; e.g. a newline becomes \x0A.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

tizo::Result<ElfHeader> read_elf_header(std::span<const uint8_t> file) {
  // The magic is checked before the length, so any short file without it is reported as not ELF
  // rather than truncated.
  if (file.size() < 4 || file[0] != ELFMAG0 || file[1] != ELFMAG1 || file[2] != ELFMAG2 ||
      file[3] != ELFMAG3) {
    return tizo::failure<ElfHeader>("not an ELF file (no ELF magic at its start)");
  }
  if (file.size() < kElfHeaderBytes) {
    return tizo::failure<ElfHeader>("truncated: " + std::to_string(file.size()) + " bytes, shorter than an ELF header");
  }
  if (file[EI_CLASS] != ELFCLASS32) return tizo::failure<ElfHeader>("not a 32-bit ELF file");
  if (file[EI_DATA] != ELFDATA2LSB) return tizo::failure<ElfHeader>("not a little-endian ELF file");
  if (le16(file, 18) != EM_MIPS) {
    return tizo::failure<ElfHeader>("not a MIPS ELF file (machine " + std::to_string(le16(file, 18)) + ")");
  }
  ElfHeader header;
  header.type = le16(file, 16);
  header.entry = le32(file, 24);
  header.program_offset = le32(file, 28);
  header.section_offset = le32(file, 32);
  header.flags = le32(file, 36);
  const uint16_t program_entry_bytes = le16(file, 42);
  header.program_count = le16(file, 44);
  const uint16_t section_entry_bytes = le16(file, 46);
  header.section_count = le16(file, 48);
  header.names_section = le16(file, 50);
  // A count of zero skips the entry size and placement checks, since there is no table to read.
  if (header.program_count > 0) {
    if (program_entry_bytes != kProgramHeaderBytes) {
      return tizo::failure<ElfHeader>("program headers of " + std::to_string(program_entry_bytes) +
                                      " bytes, expected 32");
    }
    // The product is formed in 64 bits, so 65535 entries of 32 bytes cannot wrap.
    if (!fits(header.program_offset, uint64_t{header.program_count} * kProgramHeaderBytes, file.size())) {
      return tizo::failure<ElfHeader>("program header table at " + hex32(header.program_offset) +
                                      " runs past the end of the file");
    }
  }
  if (header.section_count > 0) {
    if (section_entry_bytes != kSectionHeaderBytes) {
      return tizo::failure<ElfHeader>("section headers of " + std::to_string(section_entry_bytes) +
                                      " bytes, expected 40");
    }
    if (!fits(header.section_offset, uint64_t{header.section_count} * kSectionHeaderBytes, file.size())) {
      return tizo::failure<ElfHeader>("section header table at " + hex32(header.section_offset) +
                                      " runs past the end of the file");
    }
    // Checked here so that read_section_headers can index raw by names_section directly.
    if (header.names_section >= header.section_count) {
      return tizo::failure<ElfHeader>("section name table index " + std::to_string(header.names_section) +
                                      " is not a section");
    }
  }
  return tizo::success(header);
}

tizo::Result<std::vector<ProgramHeader>> read_program_headers(std::span<const uint8_t> file, const ElfHeader& header) {
  std::vector<ProgramHeader> out;
  for (uint32_t i = 0; i < header.program_count; ++i) {
    const std::size_t at = header.program_offset + std::size_t{i} * kProgramHeaderBytes;
    ProgramHeader p;
    p.type = le32(file, at);
    p.offset = le32(file, at + 4);
    p.vaddr = le32(file, at + 8);
    p.paddr = le32(file, at + 12);
    p.file_bytes = le32(file, at + 16);
    p.memory_bytes = le32(file, at + 20);
    p.flags = le32(file, at + 24);
    p.align = le32(file, at + 28);
    // A segment's file bytes must lie in the file; its memory size may be larger and is not
    // checked.
    if (!fits(p.offset, p.file_bytes, file.size())) {
      return tizo::failure<std::vector<ProgramHeader>>("program header " + std::to_string(i) + ": its " +
                                                       std::to_string(p.file_bytes) + " bytes at " + hex32(p.offset) +
                                                       " run past the end of the file");
    }
    out.push_back(p);
  }
  return tizo::success(std::move(out));
}

tizo::Result<std::vector<SectionHeader>> read_section_headers(std::span<const uint8_t> file, const ElfHeader& header) {
  if (header.section_count == 0) return tizo::success(std::vector<SectionHeader>{});
  std::vector<SectionHeader> raw(header.section_count);
  for (uint32_t i = 0; i < header.section_count; ++i) {
    const std::size_t at = header.section_offset + std::size_t{i} * kSectionHeaderBytes;
    SectionHeader& s = raw[i];
    // Holds the raw name offset as text until the second pass replaces it.
    s.name = std::to_string(le32(file, at));  // resolved below
    s.type = le32(file, at + 4);
    s.flags = le32(file, at + 8);
    s.address = le32(file, at + 12);
    s.offset = le32(file, at + 16);
    s.bytes = le32(file, at + 20);
    s.link = le32(file, at + 24);
    s.info = le32(file, at + 28);
    s.align = le32(file, at + 32);
    s.entry_bytes = le32(file, at + 36);
    // A size above the module limit is refused first, for NOBITS sections as well.
    if (s.bytes > kMaxModuleBytes) {
      return tizo::failure<std::vector<SectionHeader>>("section " + std::to_string(i) + " claims " +
                                                       std::to_string(s.bytes) + " bytes");
    }
    // SHT_NOBITS sections take no file bytes, so only their size was checked.
    if (s.type != SHT_NOBITS && !fits(s.offset, s.bytes, file.size())) {
      return tizo::failure<std::vector<SectionHeader>>("section " + std::to_string(i) + ": its " +
                                                       std::to_string(s.bytes) + " bytes at " + hex32(s.offset) +
                                                       " run past the end of the file");
    }
  }
  const SectionHeader& names = raw[header.names_section];
  if (names.type == SHT_NOBITS) {
    return tizo::failure<std::vector<SectionHeader>>("the section name table holds no bytes");
  }
  // In range because the name section passed the placement check above.
  const std::span<const uint8_t> table = file.subspan(names.offset, names.bytes);
  for (uint32_t i = 0; i < header.section_count; ++i) {
    // Re-read from the file because raw[i].name now holds the offset as text.
    const uint32_t name_offset = le32(file, header.section_offset + std::size_t{i} * kSectionHeaderBytes);
    std::size_t end = name_offset;
    while (end < table.size() && table[end] != 0) ++end;
    if (end >= table.size()) {
      return tizo::failure<std::vector<SectionHeader>>("section " + std::to_string(i) + ": its name at " +
                                                       std::to_string(name_offset) +
                                                       " is not a string inside the section name table");
    }
    raw[i].name.assign(reinterpret_cast<const char*>(table.data()) + name_offset, end - name_offset);
  }
  return tizo::success(std::move(raw));
}

}  // namespace tizo::prx
