// Writing a console module file (PRX) from the linked ELF of the console's
// build.
//
// Takes a 32-bit little-endian MIPS executable linked at address 0 into one
// load segment, with a .rodata.sceModuleInfo section and the relocations the
// linker kept (ld -q). Writes the form the console's toolchains write and its
// loaders have long loaded: ELF type 0xFFA0; the one load segment, 16-aligned
// in the file, its p_paddr the record's file offset (with bit 31 for a kernel
// module); the loaded sections' headers; and each relocation section
// of a loaded section as a section of type 0x700000A0, keeping every entry the
// loader applies (its segment fields zero: one segment) and dropping those the
// console's toolchains drop (against undefined symbols, GP-relative, PC-relative,
// none). No symbols and no debug information go into the module.
//
// Host code. Errors are values; the result is read back with the module reader
// before it is returned, so a written module always reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hostio/result.h"

namespace tizo::prx {

// e_flags of the console's toolchain: MIPS II, the Allegrex, 32-bit EABI,
// no reordering.
inline constexpr uint32_t kModuleElfFlags = 0x10A23001;

// The module file, or a failure that says why it could not be made.
tizo::Result<std::vector<uint8_t>> write_module(std::span<const uint8_t> elf);

}  // namespace tizo::prx
