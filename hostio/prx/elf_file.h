// The ELF32 little-endian layer under the module reader and writer: bounded
// little-endian reads, and the file, program and section headers checked
// against the file's size. Host code; errors are one-line values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostio/result.h"

namespace tizo::prx {

// Sizes and offsets past this are refused outright: the console has 32 MiB of
// memory in all, and no module comes near it.
inline constexpr uint32_t kMaxModuleBytes = 32u << 20;

// The whole of a file, module or linked ELF: no larger than a linked module
// with its debug information can be. A failure says what is wrong ("No such
// file or directory", "... bytes, too large for a module"); callers name the
// path.
inline constexpr std::uintmax_t kMaxFileBytes = 256u << 20;
tizo::Result<std::vector<uint8_t>> read_file_bytes(const std::string& path);

inline uint16_t le16(std::span<const uint8_t> bytes, std::size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
inline uint32_t le32(std::span<const uint8_t> bytes, std::size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}
inline void put16(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline void put32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Whether [offset, offset + count) lies inside a range of size bytes,
// without overflow.
inline bool fits(uint64_t offset, uint64_t count, uint64_t size) {
  return offset <= size && count <= size - offset;
}

// Numbers as the module tools print them.
std::string hex32(uint32_t value);             // "0x0000ABCD"
std::string with_commas(std::size_t value);    // "12,345"
// Text from a file as one printable line: control bytes and bytes past ASCII
// as \xNN, so that a name read from a file cannot break a message in two.
std::string printable(std::string_view text);

struct ElfHeader {
  uint16_t type = 0;
  uint32_t entry = 0;
  uint32_t flags = 0;
  uint32_t program_offset = 0;
  uint16_t program_count = 0;
  uint32_t section_offset = 0;
  uint16_t section_count = 0;
  uint16_t names_section = 0;
};

struct ProgramHeader {
  uint32_t type = 0;
  uint32_t offset = 0;
  uint32_t vaddr = 0;
  uint32_t paddr = 0;
  uint32_t file_bytes = 0;
  uint32_t memory_bytes = 0;
  uint32_t flags = 0;
  uint32_t align = 0;
};

struct SectionHeader {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t address = 0;
  uint32_t offset = 0;
  uint32_t bytes = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t align = 0;
  uint32_t entry_bytes = 0;
};

inline constexpr uint32_t kElfHeaderBytes = 52;
inline constexpr uint32_t kProgramHeaderBytes = 32;
inline constexpr uint32_t kSectionHeaderBytes = 40;

// A 32-bit little-endian MIPS ELF header whose program and section header
// tables lie inside the file. A failure says what is wrong with the file.
tizo::Result<ElfHeader> read_elf_header(std::span<const uint8_t> file);
// Every program header; each segment's file bytes must lie inside the file.
tizo::Result<std::vector<ProgramHeader>> read_program_headers(std::span<const uint8_t> file, const ElfHeader& header);
// Every section header with its name; the name table and every section's
// bytes (but a NOBITS section's) must lie inside the file.
tizo::Result<std::vector<SectionHeader>> read_section_headers(std::span<const uint8_t> file, const ElfHeader& header);

}  // namespace tizo::prx
