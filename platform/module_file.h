// The module loader's view of a module: the record it reads, the export and
// import tables that record points to, and the names (NIDs) of the entry
// points it looks for.
//
// Layouts are little-endian with 32-bit words; every address field has the
// type Word: a pointer (4 bytes) where the module defines the table on the
// console, uint32_t where a host program reads it from a file. Addresses in a
// module file are link addresses, which the loader relocates. Nothing here
// calls anything.
#pragma once

#include <cstdint>

namespace module_file {

// The record's attribute: privilege level in bits 8-12, loader flags below.
inline constexpr uint16_t kAttributeKernel = 0x1000;

// The module record (52 bytes, 16-aligned, in section .rodata.sceModuleInfo):
// the loader finds it at the file offset the load segment's p_paddr gives.
// version[0] is the minor, version[1] the major number; name holds at most 27
// characters and a NUL. gp is the module's global pointer; ent_top..ent_end
// bracket the export entries and stub_top..stub_end the import entries, each
// run with a zero word just before and just after it.
template <typename Word>
struct ModuleInfo {
  uint16_t attribute;
  uint8_t version[2];
  char name[28];
  Word gp;
  Word ent_top;
  Word ent_end;
  Word stub_top;
  Word stub_end;
};

// One export entry (length 4 words). name is null for the system library
// every module exports; table points to the function NIDs, then the variable
// NIDs, then the functions' addresses, then the variables' addresses.
template <typename Word>
struct LibraryEntry {
  Word name;
  uint8_t version[2];
  uint16_t attribute;
  uint8_t length_words;
  uint8_t variable_count;
  uint16_t function_count;
  Word table;
};

// One import entry (length 5 words): a library's name, its function NIDs and
// the stubs, 8 bytes each in NID order, that the loader links to them.
template <typename Word>
struct LibraryStub {
  Word name;
  uint8_t version[2];
  uint16_t attribute;
  uint8_t length_words;
  uint8_t variable_count;
  uint16_t function_count;
  Word nids;
  Word stubs;
};

// Attributes of an entry. An import entry's only one the loader reads is
// kLibraryWeakImport: the module loads even while the library is missing, and
// its stubs are linked once the library's module registers it.
inline constexpr uint16_t kLibraryAutoExport = 0x0001;
inline constexpr uint16_t kLibraryWeakImport = 0x0008;
inline constexpr uint16_t kLibrarySyscallExport = 0x4000;
inline constexpr uint16_t kLibrarySyslib = 0x8000;

inline constexpr uint8_t kExportEntryWords = 4;
inline constexpr uint8_t kImportEntryWords = 5;
inline constexpr uint32_t kStubBytes = 8;

// The system library's names, the first 4 bytes of each name's SHA-1.
inline constexpr uint32_t kNidModuleStart = 0xD632ACDB;
inline constexpr uint32_t kNidModuleStop = 0xCEE8593C;
inline constexpr uint32_t kNidModuleInfo = 0xF01D73A7;

}  // namespace module_file
